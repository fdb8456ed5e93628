// An `mcmod.info` of the shape a published 1.7.10 mod shipped, which only the loader's lenient
// reader takes: three entries whose descriptions hold raw line feeds and whose dependency lacks
// its opening quote (`[ CoreLib" ]`, one unquoted word to the loader). Its first mod is
// "Relay Core", version "1.4.1.6".
#pragma once

namespace orvi_test {

inline constexpr char kMcmodWithAStrayQuote[] =
    "[\n"
    "{\n"
    "  \"modid\": \"Relay|Core\",\n"
    "  \"name\": \"Relay Core\",\n"
    "  \"description\": \"Signals sent without wires.\n\nOne channel per frequency.\",\n"
    "  \"version\": \"1.4.1.6\",\n"
    "  \"mcversion\": \"1.7.10\",\n"
    "  \"authorList\": [ \"maker\" ],\n"
    "  \"dependencies\": [ CoreLib\" ]\n"
    "},\n"
    "{\n"
    "  \"modid\": \"Relay|Addons\",\n"
    "  \"name\": \"Relay Addons\",\n"
    "  \"description\": \"Trackers and remotes.\nMore to come.\",\n"
    "  \"version\": \"1.4.1.6\",\n"
    "  \"dependencies\": [ CoreLib\" ]\n"
    "},\n"
    "{\n"
    "  \"modid\": \"Relay|Logic\",\n"
    "  \"name\": \"Relay Logic\",\n"
    "  \"version\": \"1.4.1.6\",\n"
    "  \"dependencies\": [ CoreLib\" ]\n"
    "}\n"
    "]\n";

}  // namespace orvi_test

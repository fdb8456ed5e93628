// The names a project shows in each language, and which addresses of outside markup stay.
import { test } from "node:test";
import assert from "node:assert/strict";
import { localTitle, pairedTitle } from "../src/i18n/titles";
import { isHttpsAddress, isHttpsSrcset, isLinkElement } from "../src/pages/discover/outsideLinks";

test("the Chinese name shows only in the Chinese interface", () => {
  const sodium = { title: "Sodium", titleZh: "钠" };
  const plain = { title: "E2E Tool", titleZh: null };
  const cases: [string, { title: string; titleZh: string | null }, string, string][] = [
    ["zh-CN", sodium, "钠", "钠（Sodium）"],
    ["en", sodium, "Sodium", "Sodium"],
    ["zh-CN", plain, "E2E Tool", "E2E Tool"],
    ["en", plain, "E2E Tool", "E2E Tool"],
    ["zh-CN", { title: "X", titleZh: "" }, "X", "X"],
  ];
  for (const [language, item, alone, paired] of cases) {
    assert.equal(localTitle(item, language), alone, `${language} ${item.title}`);
    assert.equal(pairedTitle(item, language), paired, `${language} ${item.title}`);
    if (language === "en") assert.ok(!/\p{Script=Han}/u.test(pairedTitle(item, language) + localTitle(item, language)), item.title);
  }
});

test("outside markup keeps only https addresses, in links, image maps and srcset", () => {
  const addresses: [string, boolean][] = [
    ["https://example.org/tool", true],
    [" HTTPS://example.org/x ", true],
    ["http://evil.example/svg-nav", false],
    ["#/discover/modrinth/EVILTWIN", false],
    ["/discover/modrinth/EVILTWIN", false],
    ["//evil.example/x", false],
    ["javascript:alert(1)", false],
    ["data:text/html,x", false],
    ["https:", false],
    ["", false],
  ];
  for (const [address, kept] of addresses) assert.equal(isHttpsAddress(address), kept, address);
  const srcsets: [string, boolean][] = [
    ["https://a.example/1.png 1x, https://a.example/2.png 2x", true],
    ["https://a.example/1.png 1x, data:image/png;base64,AAAA 2x", false],
    ["http://a.example/1.png", false],
    ["", false],
  ];
  for (const [srcset, kept] of srcsets) assert.equal(isHttpsSrcset(srcset), kept, srcset);
  // An SVG <a> has the local name "a" as an HTML one does.
  for (const [name, link] of [["a", true], ["area", true], ["img", false], ["svg", false]] as const) assert.equal(isLinkElement(name), link, name);
});

// The page's address as a write starts from it: the query of the hash router's address, and one
// value set or removed in it while the others stay.
import { test } from "node:test";
import assert from "node:assert/strict";
import { hashQuery, withParam } from "../src/stores/address";

test("the query of a hash address is read as it stands", () => {
  const cases: [string, string][] = [
    ["#/discover?q=E2E+quick&loader=quilt", "q=E2E+quick&loader=quilt"],
    ["#/discover", ""],
    ["", ""],
    ["#/instances/a%20b?tab=content&kind=mod", "tab=content&kind=mod"],
  ];
  for (const [hash, query] of cases) assert.equal(hashQuery(hash).toString(), query, hash);
});

test("a write changes its one value and keeps what was picked meanwhile", () => {
  const picked = hashQuery("#/discover?cat=technology&loader=quilt");
  const cases: [string, string | null, string | null, string][] = [
    ["q", "E2E", null, "cat=technology&loader=quilt&q=E2E"],
    ["loader", null, null, "cat=technology"],
    ["loader", "", null, "cat=technology"],
    ["sort", "relevance", "relevance", "cat=technology&loader=quilt"],
    ["cat", "magic", null, "cat=magic&loader=quilt"],
  ];
  for (const [key, value, fallback, want] of cases) assert.equal(withParam(picked, key, value, fallback).toString(), want, `${key}=${value}`);
  assert.equal(picked.toString(), "cat=technology&loader=quilt", "the address read is changed in place");
});

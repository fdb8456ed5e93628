// How the page words what the launcher sends: lists of names joined by the page's language (and a
// row saved before lists still shown), endpoints named by id, and the transfers' automatic
// decisions in either language.
import { test } from "node:test";
import assert from "node:assert/strict";
import i18next, { type TFunction } from "i18next";
import type { TelemetryEvent, TelemetryEventKind } from "../src/ipc/bindings";
import { changeText, wordedText, type KeyedText } from "../src/i18n/wording";
import { decisionLines, endpointName } from "../src/components/settings/networkWording";
import en from "../src/i18n/locales/en.json";
import zh from "../src/i18n/locales/zh-CN.json";

const han = /[\p{Script=Han}、，：「」（）]/u;

function catalogue(language: "en" | "zh-CN"): { t: TFunction; exists: (key: string) => boolean } {
  const i = i18next.createInstance();
  void i.init({ lng: language, fallbackLng: false, initAsync: false, resources: { [language]: { translation: language === "en" ? en : zh } }, interpolation: { escapeValue: false } });
  return { t: i.t.bind(i) as TFunction, exists: (key) => i.exists(key) };
}

test("a list of names is joined as the page's language joins names, in a notice and in a joined text", () => {
  const notice: KeyedText = { key: "jobText.notice.updateLeftOut", args: { names: "Alpha、Beta" }, lists: { names: ["Alpha", "Beta"] } };
  const joined: KeyedText = {
    key: "jobText.join.2",
    args: { a: "升级 2 个模组", aKey: "jobText.part.upgradedMods", upgraded: "2", b: "没有升级检查后被移除或改动的 Alpha、Beta", bKey: "jobText.part.leftOutMods", names: "Alpha、Beta" },
    lists: { names: ["Alpha", "Beta"] },
  };
  const cases: [string, "en" | "zh-CN", KeyedText, string][] = [
    ["English notice", "en", notice, "were not updated: Alpha, Beta"],
    ["Chinese notice", "zh-CN", notice, "没有更新：Alpha、Beta"],
    ["English joined text", "en", joined, "removed or changed since the check: Alpha, Beta"],
    // A row saved before lists: the names as one value, still shown.
    ["English old row", "en", { key: notice.key, args: notice.args }, "were not updated: Alpha、Beta"],
  ];
  for (const [what, language, text, part] of cases) {
    const { t, exists } = catalogue(language);
    const worded = wordedText(t, exists, text) ?? "";
    assert.ok(worded.includes(part), `${what}: ${worded}`);
  }
  const { t, exists } = catalogue("en");
  assert.ok(!han.test(wordedText(t, exists, joined) ?? "中"), "no Chinese in the English joined text");
});

test("each endpoint is named by its id in both languages, an unknown id by its host", () => {
  const ids = ["microsoftAuth", "mojang", "modrinth", "curseforge", "neoforgeMain", "neoforgeCdn"];
  for (const language of ["en", "zh-CN"] as const) {
    const { t } = catalogue(language);
    for (const id of ids) {
      const name = endpointName(t, id, "host.example");
      assert.ok(name !== "host.example", `${language} ${id}`);
      if (language === "en") assert.ok(!han.test(name), `${id}: ${name}`);
    }
    assert.equal(endpointName(t, "later", "later.example"), "later.example");
  }
});

test("the recent automatic decisions read newest first, in the launcher's words in Chinese and by kind in English", () => {
  const kinds: TelemetryEventKind[] = ["routeSwitched", "rampUp", "rampRollback", "workStolen", "sourceFallback", "sniBypass", "diskBackpressure", "watchdogRecovery", "rateLimitCooldown", "localReused"];
  const events: TelemetryEvent[] = kinds.map((kind, i) => ({ atMs: 1000 + i, kind, message: `中文说明 ${i}` }));
  const english = decisionLines(catalogue("en").t, "en", events);
  assert.deepEqual(english.map((l) => l.atMs), events.map((e) => e.atMs).reverse());
  const texts = new Set(english.map((l) => l.text));
  assert.equal(texts.size, kinds.length, "each kind has its own English text");
  for (const line of english) assert.ok(!han.test(line.text) && line.text !== "", line.text);
  assert.deepEqual(decisionLines(catalogue("zh-CN").t, "zh-CN", events.slice(0, 2)).map((l) => l.text), ["中文说明 1", "中文说明 0"]);
});

test("a change the start-up recovery undid is told by what it did in English, by the launcher's words in Chinese", () => {
  const en = catalogue("en").t;
  const cases: [string, string, Parameters<typeof changeText>[2], string][] = [
    ["a few names", "en", { kind: "disable", names: ["B"], count: 1 }, "turning off B"],
    ["more than the names", "en", { kind: "update", names: ["A", "B", "C"], count: 5 }, "updating A, B, C and 2 more"],
    ["a restore", "en", { kind: "restore", names: [], count: 4 }, "going back to a saved state (4 changes)"],
    // A note from a journal an older launcher wrote: its summary, as it was.
    ["an old note", "en", null, "停用 B"],
    ["Chinese", "zh-CN", { kind: "disable", names: ["B"], count: 1 }, "停用 B"],
  ];
  for (const [what, language, change, expected] of cases) {
    const t = language === "en" ? en : catalogue("zh-CN").t;
    assert.equal(changeText(t, language, change, "停用 B"), expected, what);
  }
});

test("a data move made over the folder the launcher used meanwhile tells each part it did not keep, in both languages", () => {
  const text: KeyedText = {
    key: "app.earlierData.movedOver",
    args: {
      folder: "/home/p/.local/share/old",
      p1: "改过的设置（请重新设置）",
      p1Key: "app.earlierData.notKept.settings",
      p2: "挂上的目录 /home/p/.minecraft、/mnt/mc（请重新挂上）",
      p2Key: "app.earlierData.notKept.linked",
      roots: "/home/p/.minecraft、/mnt/mc",
      what: "改过的设置（请重新设置）；挂上的目录 /home/p/.minecraft、/mnt/mc（请重新挂上）",
      whatKey: "app.earlierData.notKept.list.2",
    },
    lists: { roots: ["/home/p/.minecraft", "/mnt/mc"] },
  };
  const cases: [string, "en" | "zh-CN", string][] = [
    ["en", "en", "this was not kept: the settings you changed (set them again); the linked folders /home/p/.minecraft, /mnt/mc (link them again)."],
    ["zh-CN", "zh-CN", "这些没有留下：改过的设置（请重新设置）；挂上的目录 /home/p/.minecraft、/mnt/mc（请重新挂上）"],
  ];
  for (const [what, language, part] of cases) {
    const { t, exists } = catalogue(language);
    const worded = wordedText(t, exists, text) ?? "";
    assert.ok(worded.includes(part), `${what}: ${worded}`);
    if (language === "en") assert.ok(!han.test(worded), worded);
  }
});

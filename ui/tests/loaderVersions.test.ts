// The NeoForge versions the create and switch dialogs offer, from NeoForge's own catalogue.
import { test } from "node:test";
import assert from "node:assert/strict";
import { neoforgeChoices } from "../src/stores/loaderChoices";

test("loader versions: NeoForge rows keep their order and stability; none is no NeoForge", () => {
  assert.deepEqual(
    neoforgeChoices([
      { version: "21.1.265", gameVersion: "1.21.1", stable: true },
      { version: "21.1.1-beta", gameVersion: "1.21.1", stable: false },
    ]),
    [{ version: "21.1.265", stable: true }, { version: "21.1.1-beta", stable: false }],
  );
  assert.equal(neoforgeChoices([]), null);
});

// The dropped files: what each is (kind, title, version, size, picture, problem), what bundles
// held besides, and where they go: an instance (checked with drops_check for loader, game version
// and duplicates) and, for data packs, one of its worlds. Installing starts one drop job; closing
// gives every token not installed back. In browser mode the page also takes files chosen or
// dropped on it and uploads them through the bridge.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, type DropCheck, type DropItem, type WorldView } from "../../ipc/bindings";
import { useDrops } from "../../stores/drops";
import { useGame } from "../../stores/game";
import { checksByToken, fitProblem, initialSelection, installable, installChoices, needsWorld, safeIcon } from "../../stores/dropLogic";
import { formatBytes } from "../../stores/jobs";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";


export default function DropDialog() {
  const items = useDrops((s) => s.items);
  const serial = useDrops((s) => s.serial);
  if (!items) return null;
  // A newer drop starts the dialog afresh: nothing of the older rows' state is kept.
  return <DropList key={serial} items={items} />;
}

function DropList({ items }: { items: DropItem[] }) {
  const { t } = useTranslation();
  const rests = useDrops((s) => s.rests);
  const instances = useGame((s) => s.instances);
  const [instanceId, setInstanceId] = useState<string>(() => {
    const open = instanceFromRoute();
    return (open && instances.some((i) => i.id === open) ? open : instances[0]?.id) ?? "";
  });
  const [checks, setChecks] = useState<Record<string, DropCheck>>({});
  const [checked, setChecked] = useState<string | null>(null);
  const [picked, setPicked] = useState<Set<string>>(() => initialSelection(items, {}));
  const [replace, setReplace] = useState<Set<string>>(new Set());
  const [worlds, setWorlds] = useState<WorldView[] | null>(null);
  const [world, setWorld] = useState<string>("");
  const [busy, run] = useBusyAction();
  const tokens = useMemo(() => items.filter(installable).map((i) => i.token), [items]);
  const wantsWorld = needsWorld(items, picked);

  useEffect(() => {
    if (!instanceId && instances[0]) setInstanceId(instances[0].id);
  }, [instances, instanceId]);

  // The fit of every installable row with the chosen instance; an answer for an older choice is dropped.
  useEffect(() => {
    if (!instanceId || tokens.length === 0) return;
    let live = true;
    setChecked(null);
    call(commands.dropsCheck(tokens, instanceId))
      .then((list) => {
        if (!live) return;
        const byToken = checksByToken(list, items);
        setChecks(byToken);
        setPicked(initialSelection(items, byToken));
        setReplace(new Set(list.filter((c) => c.duplicate?.kind === "otherVersion").map((c) => c.token)));
        setChecked(instanceId);
      })
      .catch((e) => {
        if (live) report(e, "检查拖进来的文件");
      });
    return () => {
      live = false;
    };
  }, [instanceId, tokens, items]);

  useEffect(() => {
    if (!instanceId || !items.some((i) => i.kind === "dataPack")) return;
    let live = true;
    setWorlds(null);
    call(commands.worldsList(instanceId))
      .then((list) => {
        if (!live) return;
        setWorlds(list.worlds);
        setWorld(list.worlds[0]?.folder ?? "");
      })
      .catch((e) => {
        if (live) report(e, "读取世界列表");
      });
    return () => {
      live = false;
    };
  }, [instanceId, items]);

  const close = () => useDrops.getState().close();
  const toggle = (token: string, set: Set<string>, update: (s: Set<string>) => void) => {
    const next = new Set(set);
    if (next.has(token)) next.delete(token);
    else next.add(token);
    update(next);
  };
  const install = () =>
    run("装拖进来的文件", async () => {
      const choices = installChoices(items, picked, checks, replace);
      await call(commands.dropsInstall(instanceId, choices, wantsWorld ? world : null));
      useDrops.getState().close(new Set(choices.map((c) => c.token)));
    });
  const count = items.filter((i) => picked.has(i.token) && installable(i)).length;
  const canInstall = !busy && count > 0 && instanceId !== "" && checked === instanceId && (!wantsWorld || world !== "");

  return (
    <Dialog id="drop-dialog" title={t("dropDialog.title", { count: items.length })} onClose={close} wide>
      <ul className="record-list drop-rows" id="drop-rows">
        {items.map((item) => {
          const check = checks[item.token];
          const problem = fitProblem(check);
          const icon = safeIcon(item.icon);
          return (
            <li key={item.token} className="record drop-row" data-token={item.token} data-kind={item.kind}
              data-fit={check?.fit.kind ?? ""} data-duplicate={check?.duplicate?.kind ?? ""}>
              <div className="record-head">
                <input type="checkbox" aria-label={item.name} disabled={!installable(item) || busy} checked={picked.has(item.token) && installable(item)}
                  onChange={() => toggle(item.token, picked, setPicked)} />
                {icon ? <img className="drop-icon" src={icon} alt="" width={32} height={32} />
                  : <span className={`drop-icon drop-icon-kind drop-kind-${item.kind}`} aria-hidden="true">{t(`dropDialog.kind.${item.kind}`).slice(0, 1)}</span>}
                <span className="drop-title">{item.title ?? item.name}</span>
                {item.version && <span className="muted drop-version">{item.version}</span>}
                <span className="muted">{t(`dropDialog.kind.${item.kind}`)}</span>
                <span className="muted">{formatBytes(item.size)}</span>
                {item.from && <span className="muted drop-from">{t("dropDialog.from", { name: item.from })}</span>}
              </div>
              {item.title && item.title !== item.name && <p className="muted drop-name">{item.name}</p>}
              {item.problem && <p className="error-text drop-problem">{t(`dropDialog.problem.${item.problem}`)}</p>}
              {problem && <p className="error-text drop-fit">{t(`dropDialog.fit.${problem}`, {
                needs: (check?.fit.kind === "wrongLoader" ? check.fit.needs : []).join(", "),
                supports: (check?.fit.kind === "wrongGame" ? check.fit.supports : []).join(", "),
              })}</p>}
              {check?.duplicate?.kind === "same" && <p className="muted drop-dup">{t("dropDialog.same")}</p>}
              {check?.duplicate?.kind === "otherVersion" && (
                <label className="drop-dup">
                  <input type="checkbox" checked={replace.has(item.token)} disabled={busy} onChange={() => toggle(item.token, replace, setReplace)} />
                  {t("dropDialog.replace", { file: check.duplicate.file, version: check.duplicate.version ?? "" })}
                </label>
              )}
            </li>
          );
        })}
      </ul>
      {rests.length > 0 && (
        <ul className="muted drop-rests" id="drop-rests">
          {rests.map((r) => <li key={r.name}>{t("dropDialog.rest", { name: r.name, count: r.count })}</li>)}
        </ul>
      )}
      <div className="form-row">
        <label htmlFor="drop-instance">{t("dropDialog.instance")}</label>
        {instances.length === 0 ? <span className="muted" id="drop-no-instance">{t("dropDialog.noInstance")}</span> : (
          <select id="drop-instance" value={instanceId} disabled={busy} onChange={(e) => setInstanceId(e.target.value)}>
            {instances.map((i) => <option key={i.id} value={i.id}>{`${i.name} · ${i.gameVersion}${i.loader ? ` · ${i.loader}` : ""}`}</option>)}
          </select>
        )}
        {instanceId && checked !== instanceId && tokens.length > 0 && <span className="muted" id="drop-checking">{t("dropDialog.checking")}</span>}
      </div>
      {wantsWorld && (
        <div className="form-row">
          <label htmlFor="drop-world">{t("dropDialog.world")}</label>
          {worlds && worlds.length === 0 ? <span className="error-text" id="drop-no-world">{t("dropDialog.noWorld")}</span> : (
            <select id="drop-world" value={world} disabled={busy || !worlds} onChange={(e) => setWorld(e.target.value)}>
              {(worlds ?? []).map((w) => <option key={w.folder} value={w.folder}>{w.name}</option>)}
            </select>
          )}
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="button" id="drop-cancel" onClick={close}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="drop-install" disabled={!canInstall} onClick={() => void install()}>
          {t("dropDialog.install", { count })}
        </button>
      </div>
    </Dialog>
  );
}

// The instance whose page is open is the first choice.
function instanceFromRoute(): string | null {
  const m = /^#\/instances\/([^/?]+)/.exec(window.location.hash);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return null;
  }
}

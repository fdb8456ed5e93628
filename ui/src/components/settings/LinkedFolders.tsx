// The linked folders of the settings: other launchers' game folders mounted here (each version an
// instance that plays in place), with their hidden versions brought back or the folder removed
// (only this launcher's side goes; the other launcher's files stay), plus finding such folders on
// the computer, adding one by hand and importing other launchers' instances. A folder the player
// moved and linked back shows where it leads now, and is used there only when the player says so.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, report, reportAndShow, type FolderFound, type LinkedRootView } from "../../ipc/bindings";
import { notify } from "../../stores/notify";
import { useGame } from "../../stores/game";
import { showFolder, useFolders } from "../../stores/folders";
import { launcherLabel, rootName } from "../../i18n/folderText";

export default function LinkedFolders() {
  const { t } = useTranslation();
  const [roots, setRoots] = useState<LinkedRootView[] | null>(null);
  const [found, setFound] = useState<LinkedRootView[] | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      const list = await call(commands.linkedRootsList());
      setRoots(list);
      setFound((f) => f?.filter((r) => !list.some((m) => m.id === r.id)) ?? null);
    } catch (e) {
      report(e, "读取挂上的目录");
      setRoots([]);
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);

  // One action at a time; the list and the instances are read again after it.
  const run = async (key: string, action: () => Promise<void>, context: string) => {
    if (busy) return;
    setBusy(key);
    try {
      await action();
      void useGame.getState().refreshInstances();
    } catch (e) {
      reportAndShow(e, context);
    } finally {
      setBusy(null);
      await reload();
    }
  };

  const discover = () => run("discover", async () => setFound(await call(commands.linkedRootsDiscover())), "找别的启动器的目录");
  const pick = () =>
    run("pick", async () => {
      const picked: FolderFound | null = await call(commands.linkedRootsPick());
      if (picked) showFolder(picked, () => void reload());
    }, "添加别的启动器的目录");
  const mount = (root: LinkedRootView) =>
    run(`mount:${root.id}`, async () => {
      const view = await call(commands.linkedRootsAdd(root.id));
      notify.success(t("linked.mounted", { name: rootName(t, view), count: view.versions }));
    }, "挂上别的启动器的目录");
  const restore = (root: LinkedRootView) =>
    run(`restore:${root.id}`, async () => {
      await call(commands.linkedRootsRestore(root.id));
      notify.success(t("linked.restored", { name: rootName(t, root), count: root.hidden }));
    }, "把移除过的版本加回来");
  const remove = (root: LinkedRootView) =>
    run(`remove:${root.id}`, async () => {
      setConfirm(null);
      const count = await call(commands.linkedRootsRemove(root.id));
      notify.success(t("linked.removed", { name: rootName(t, root), count }));
    }, "移除挂上的目录");

  return (
    <div className="stack linked-folders" id="setting-linked" data-loaded={roots ? "1" : "0"}>
      {roots && roots.length === 0 && <p className="muted" id="linked-empty">{t("linked.none")}</p>}
      <ul className="pick-list" id="linked-roots">
        {(roots ?? []).map((r) => (
          <li key={r.id} data-root={r.id} data-hidden={r.hidden} data-missing={r.missing ? "1" : "0"} data-moved={r.movedTo ? "1" : "0"}>
            <span className="pick-main stack">
              <strong>{rootName(t, r)}</strong>
              <span className="muted">
                {launcherLabel(t, r.launcher)} · {t("linked.versions", { count: r.versions })}
                {r.hidden > 0 && <> · {t("linked.hidden", { count: r.hidden })}</>}
              </span>
              <code className="path">{r.path}</code>
              {r.movedTo ? (
                <span className="notice stack" data-moved-to={r.movedTo}>
                  {t("linked.moved")}
                  <code className="path">{r.movedTo}</code>
                </span>
              ) : (
                r.missing && <span className="notice">{t("linked.missing")}</span>
              )}
            </span>
            <span className="inline-form">
              {r.movedTo && (
                <button type="button" className="button small" data-action="remount" disabled={busy !== null} onClick={() => void mount(r)}>
                  {t("linked.remount")}
                </button>
              )}
              {!r.movedTo && r.hidden > 0 && (
                <button type="button" className="button small" data-action="restore" disabled={busy !== null} onClick={() => void restore(r)}>
                  {t("linked.restore")}
                </button>
              )}
              {confirm === r.id ? (
                <>
                  <button type="button" className="button small danger" data-action="remove-confirm" disabled={busy !== null} onClick={() => void remove(r)}>
                    {t("linked.removeConfirm")}
                  </button>
                  <button type="button" className="button small" onClick={() => setConfirm(null)}>{t("common.cancel")}</button>
                </>
              ) : (
                <button type="button" className="button small" data-action="remove" disabled={busy !== null} onClick={() => setConfirm(r.id)}>
                  {t("linked.remove")}
                </button>
              )}
            </span>
          </li>
        ))}
      </ul>
      {confirm && <small className="muted">{t("linked.removeHint")}</small>}
      {found && (
        <ul className="pick-list" id="linked-found" data-count={found.length}>
          {found.length === 0 && <li className="muted">{t("onboarding.find.noFolders")}</li>}
          {found.map((r) => (
            <li key={r.id} data-root={r.id}>
              <span className="pick-main stack">
                <strong>{rootName(t, r)}</strong>
                <span className="muted">{launcherLabel(t, r.launcher)} · {t("linked.versions", { count: r.versions })}</span>
                <code className="path">{r.path}</code>
              </span>
              <button type="button" className="button small" data-action="mount" disabled={busy !== null} onClick={() => void mount(r)}>
                {t("folders.mount.confirm")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="inline-form">
        <button type="button" className="button small" id="linked-discover" disabled={busy !== null} onClick={() => void discover()}>
          {busy === "discover" ? t("onboarding.find.searching") : t("linked.discover")}
        </button>
        <button type="button" className="button small" id="linked-pick" disabled={busy !== null} onClick={() => void pick()}>
          {t("onboarding.find.pick")}
        </button>
        <button type="button" className="button small" id="linked-import" onClick={() => void useFolders.getState().openImportList()}>
          {t("linked.import")}
        </button>
      </div>
    </div>
  );
}

// The home page's way straight back in: each instance's last world, and the servers kept in the
// instances' server lists, each started with one click. A server is joined at start only where the
// instance's game version can; elsewhere the instance starts and the server is in its list.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useGame } from "../../stores/game";
import { useBusyAction } from "../../components/busyAction";

export default function HomeRecent() {
  const { t } = useTranslation();
  const worlds = useGame((s) => s.recentWorlds);
  const servers = useGame((s) => s.recentServers);
  const instances = useGame((s) => s.instances);
  const [busy, run] = useBusyAction();
  // Coming home asks again, so a server added or a world played since shows at once; at start the
  // store's own first refresh is still on its way and is not asked twice.
  useEffect(() => {
    if (useGame.getState().recentWorlds !== null) void useGame.getState().refreshRecent();
  }, []);
  const nameOf = (id: string) => instances.find((i) => i.id === id)?.name ?? id;
  const start = (context: string, instanceId: string, world: string | null, server: string | null) =>
    void run(context, async () => {
      await useGame.getState().startGame({ instanceId, world, server });
    });
  if (!worlds?.length && !servers?.length) return null;
  return (
    <section className="home-recent" id="home-recent" aria-label={t("homeRecent.title")}>
      <h2>{t("homeRecent.title")}</h2>
      {!!worlds?.length && (
        <ul className="recent-list" id="recent-worlds">
          {worlds.slice(0, 6).map((w) => (
            <li key={`${w.instanceId}/${w.world.folder}`} data-instance={w.instanceId}>
              <span className="recent-name">{w.world.name}</span>
              <span className="muted">{nameOf(w.instanceId)}</span>
              <button type="button" className="button small primary" disabled={busy}
                onClick={() => start("进入最近的世界", w.instanceId, w.quickPlay ? w.world.folder : null, null)}>
                {t(w.quickPlay ? "homeRecent.enter" : "homeRecent.start")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {!!servers?.length && (
        <ul className="recent-list" id="recent-servers">
          {servers.map((s, n) => (
            <li key={`${s.instanceId}/${s.address}/${n}`} data-instance={s.instanceId} data-address={s.address}>
              <span className="recent-name">{s.name}</span>
              <span className="muted">{s.address} · {nameOf(s.instanceId)}</span>
              <button type="button" className="button small" data-action="join" disabled={busy}
                title={s.quickPlay ? undefined : t("homeRecent.noQuickJoin")}
                onClick={() => start("加入服务器", s.instanceId, null, s.quickPlay ? s.address : null)}>
                {t(s.quickPlay ? "homeRecent.join" : "homeRecent.start")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

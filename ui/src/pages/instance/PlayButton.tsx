// Start or stop one instance's game, showing whether it is being prepared or running.
import { useTranslation } from "react-i18next";
import { isRunning } from "../../stores/sessions";
import { useGame } from "../../stores/game";
import { playSound } from "../../stores/sound";

export default function PlayButton({ instanceId, compact }: { instanceId: string; compact?: boolean }) {
  const { t } = useTranslation();
  const session = useGame((s) => s.sessions[instanceId]);
  const preparing = useGame((s) => s.pendingLaunches.includes(instanceId)
    || Object.values(s.jobs).some((j) => j.state === "running" && j.key === `launch:${instanceId}`));
  const running = isRunning(session?.state);
  const cls = compact ? "button small" : "button primary large";
  if (running || preparing) {
    return (
      <button type="button" className={`${cls} danger`} data-action="stop" onClick={() => useGame.getState().requestStop(instanceId)}>
        {running ? t("launch.stop.button") : t("launch.preparing")}
      </button>
    );
  }
  return (
    <button type="button" className={cls} data-action="play"
      onClick={async () => {
        if (await useGame.getState().startGame({ instanceId, world: null, server: null })) playSound("launch");
      }}>
      {t("launch.play")}
    </button>
  );
}

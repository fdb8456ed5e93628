// The instance's screenshots, newest first: each picture through the launcher's image addresses
// (never a path), its file name and when it was taken, and the folder a button away.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type ScreenshotView } from "../../ipc/bindings";

export default function ScreenshotsTab({ instanceId }: { instanceId: string }) {
  const { t, i18n } = useTranslation();
  const [shots, setShots] = useState<ScreenshotView[] | null>(null);
  const fmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: "medium", timeStyle: "short" }), [i18n.language]);

  useEffect(() => {
    let live = true;
    setShots(null);
    call(commands.instancesScreenshots(instanceId))
      .then((list) => live && setShots([...list].sort((a, b) => b.takenAt - a.takenAt)))
      .catch((e) => {
        if (!live) return;
        setShots([]);
        reportAndShow(e, "读取截图");
      });
    return () => {
      live = false;
    };
  }, [instanceId]);

  const openFolder = () => call(commands.instancesOpenScreenshots(instanceId)).catch((e) => reportAndShow(e, "打开截图文件夹"));

  return (
    <div id="screenshots-tab" data-loaded={shots ? "1" : "0"}>
      <div className="toolbar">
        <span className="muted">{shots ? t("screenshots.count", { count: shots.length }) : ""}</span>
        <span className="spacer" />
        <button type="button" className="button small" id="screenshots-open-folder" onClick={() => void openFolder()}>{t("screenshots.openFolder")}</button>
      </div>
      {!shots && <div className="page-loading" aria-busy="true" />}
      {shots && shots.length === 0 && (
        <div className="empty-state" id="screenshots-empty">
          <h2>{t("screenshots.empty")}</h2>
          <p>{t("screenshots.emptyBody")}</p>
        </div>
      )}
      {shots && shots.length > 0 && (
        <ul className="screenshot-grid" id="screenshots-list">
          {shots.map((s) => (
            <li key={s.url} className="screenshot" data-name={s.name}>
              <img src={s.url} alt={s.name} loading="lazy" decoding="async" />
              <div className="screenshot-meta">
                <span className="screenshot-name">{s.name}</span>
                <span className="muted">{s.takenAt > 0 ? fmt.format(new Date(s.takenAt)) : ""}</span>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// Tells that the game version list on show is the one the launcher kept from its last download
// (it answered without a connection), saved when, with a button that asks for the list again.
// Every dialog that offers game versions shows it the same way: ids "<prefix>-versions-kept" and
// "<prefix>-versions-refresh".
import { useTranslation } from "react-i18next";

export default function KeptVersionsNotice({ prefix, keptAt, onRefresh }: { prefix: string; keptAt: number; onRefresh: () => void }) {
  const { t, i18n } = useTranslation();
  return (
    <div className="notice" id={`${prefix}-versions-kept`} role="status">
      <p>{t("versionList.kept", { time: new Date(keptAt).toLocaleString(i18n.language) })}</p>
      <button type="button" className="button small" id={`${prefix}-versions-refresh`} onClick={onRefresh}>
        {t("versionList.refresh")}
      </button>
    </div>
  );
}

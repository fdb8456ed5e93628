// A list of content changes as counts: added, removed, updated, enabled, disabled.
import { useTranslation } from "react-i18next";
import type { ChangeCounts as Counts } from "../../stores/contentLogic";

const ORDER = ["added", "removed", "updated", "enabled", "disabled"] as const;

export default function ChangeCounts({ counts }: { counts: Counts }) {
  const { t } = useTranslation();
  const parts = ORDER.filter((k) => counts[k]).map((k) => t(`changes.${k}`, { count: counts[k] }));
  return parts.length ? <span className="muted change-counts">{parts.join(" · ")}</span> : null;
}

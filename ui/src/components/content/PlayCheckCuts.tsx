// The lines that tell, where the player looks at an instance's mods, what Play's pre-launch check
// leaves out: one for each cut the launcher found (more jars than it checks; ids past what it
// reads, so no missing dependency is checked).
import { useTranslation } from "react-i18next";
import type { ModDepsGraph } from "../../ipc/bindings";

export default function PlayCheckCuts({ graph, idPrefix }: { graph: ModDepsGraph | null; idPrefix: string }) {
  const { t } = useTranslation();
  if (!graph) return null;
  return (
    <>
      {graph.playUnchecked != null && (
        <p className="muted" id={`${idPrefix}-play-unchecked`}>{t("deps.playUnchecked", { count: graph.playUnchecked })}</p>
      )}
      {graph.playIdsCut && <p className="muted" id={`${idPrefix}-play-ids-cut`}>{t("deps.playIdsCut")}</p>}
    </>
  );
}

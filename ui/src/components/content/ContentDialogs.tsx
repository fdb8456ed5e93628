// The content dialogs that can open over any page: history, timeline, dependency view and the
// offer after a crash; the claim dialog and the install plan dialog.
import { useContentDialogs } from "../../stores/contentDialogs";
import ClaimDialog from "../claims/ClaimDialog";
import ImportPackDialog from "../discover/ImportPackDialog";
import PlanDialog from "../discover/PlanDialog";
import CrashRollbackDialog from "./CrashRollbackDialog";
import DepsDialog from "./DepsDialog";
import HistoryDialog from "./HistoryDialog";
import TimelineDialog from "./TimelineDialog";

export default function ContentDialogs() {
  const d = useContentDialogs();
  return (
    <>
      {d.history && <HistoryDialog instanceId={d.history} onClose={() => d.openHistory(null)} />}
      {d.timeline && <TimelineDialog instanceId={d.timeline} onClose={() => d.openTimeline(null)} />}
      {d.deps && <DepsDialog instanceId={d.deps} onClose={() => d.openDeps(null)} />}
      {d.crash && <CrashRollbackDialog crash={d.crash} />}
      <ClaimDialog />
      <PlanDialog />
      <ImportPackDialog />
    </>
  );
}

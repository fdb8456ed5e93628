// Why a job failed, in the interface's language (kept apart from the job store's plain functions,
// which the unit tests load without the catalogues).
import type { JobSnapshot } from "../ipc/bindings";
import i18n from "./index";
import { localText } from "./localText";

// Why a job failed, in the interface's language: the Chinese interface shows the launcher's own
// words (they name the file or host); the others word the error's key, or show the words when
// the catalogue has none.
export function jobError(job: JobSnapshot): string | null {
  if (!job.error) return null;
  if (i18n.language === "zh-CN") return job.error;
  return localText(i18n.t, job.errorText, job.error);
}

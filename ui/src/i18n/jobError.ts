// Why a job failed, in the interface's language (kept apart from the job store's plain functions,
// which the unit tests load without the catalogues).
import type { JobSnapshot } from "../ipc/bindings";
import i18n from "./index";
import { localText } from "./localText";

// Why a job failed, in the interface's language: the Chinese interface shows the launcher's own
// words (they name the file or host); the others word the error's key. An error code the
// catalogue has no sentence for reads as the unexpected-error text, never as the Chinese words;
// only an entry kept from before jobs carried their wording shows its words.
export function jobError(job: JobSnapshot): string | null {
  if (!job.error) return null;
  if (i18n.language === "zh-CN") return job.error;
  const key = job.errorText?.key;
  if (key && !i18n.exists(key) && key.startsWith("error.backend.")) return i18n.t("error.unexpected");
  return localText(i18n.t, job.errorText, job.error);
}

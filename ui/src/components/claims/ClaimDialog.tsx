// A claim: the files whose authors allow no download by other programs. The player opens each
// file's page in the browser and downloads it; the launcher watches the download folder and takes
// what arrives. Files can also be picked from disk (several at once) or skipped when optional.
import { useTranslation } from "react-i18next";
import { call, commands, type ClaimEntry } from "../../ipc/bindings";
import { useClaims } from "../../stores/claims";
import { claimProgress } from "../../stores/claimsLogic";
import { formatBytes } from "../../stores/jobs";
import { listedNames, localText, shownTexts } from "../../i18n/localText";
import { useBusyAction } from "../busyAction";
import Dialog from "../Dialog";

export default function ClaimDialog() {
  const { t } = useTranslation();
  const claim = useClaims((s) => (s.shown ? s.claims[s.shown] : undefined));
  const [busy, run] = useBusyAction();
  if (!claim) return null;
  const close = () => useClaims.getState().close();
  const { done, total } = claimProgress(claim);

  const skip = (e: ClaimEntry, skipped: boolean) =>
    run(skipped ? "跳过补件文件" : "取消跳过补件文件", async () => { await call(commands.claimSkip(claim.id, e.file.fileId, skipped)); });

  return (
    <Dialog id="claim-dialog" title={t("claim.title", { title: localText(t, claim.titleText, claim.title) })} onClose={close} wide>
      <p className="muted">{t("claim.body")}</p>
      {claim.notice && <p className="notice" id="claim-notice">{shownTexts(t, claim.noticeTexts, claim.notice)}</p>}
      {claim.watching.length > 0 && <p className="muted">{t("claim.watching", { folders: listedNames(t, claim.watching) })}</p>}
      <p id="claim-progress" data-done={done} data-total={total}>{t("claim.progress", { done, total })}</p>
      <ul className="record-list" id="claim-entries">
        {claim.entries.map((e) => (
          <li key={e.file.fileId} className="record claim-entry" data-file={e.file.fileId} data-state={e.state.kind}>
            <div className="record-head">
              <span>{e.file.projectName}</span>
              <span className="muted">{e.file.fileName}</span>
              <span className="muted">{formatBytes(e.file.size)}</span>
              {!e.file.required && <span className="muted">{t("claim.optional")}</span>}
              <span className={`claim-state claim-${e.state.kind}`}>{t(`claim.state.${e.state.kind}`)}</span>
              <span className="spacer" />
              {e.state.kind !== "claimed" && (e.file.pageUrl?.startsWith("https://")
                ? <a className="button small" href={e.file.pageUrl} target="_blank" rel="noopener noreferrer">{t("claim.openPage")}</a>
                // Without its page, the file is found on CurseForge by its number.
                : <span className="muted claim-file-number">{t("claim.fileNumber", { id: e.file.fileId })}</span>)}
              {!e.file.required && e.state.kind !== "claimed" && (
                <button type="button" className="button small" data-action="skip" disabled={busy} onClick={() => void skip(e, e.state.kind !== "skipped")}>
                  {t(e.state.kind === "skipped" ? "claim.unskip" : "claim.skip")}
                </button>
              )}
            </div>
            {e.state.kind === "wrong" && e.state.got && <p className="error-text">{t("claim.wrong", { got: e.state.got })}</p>}
          </li>
        ))}
      </ul>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={close}>{t("claim.later")}</button>
        <button type="button" className="button primary" id="claim-pick" disabled={busy}
          onClick={() => void run("选择补件文件", async () => { await call(commands.claimPick(claim.id)); })}>
          {t("claim.pick")}
        </button>
      </div>
    </Dialog>
  );
}

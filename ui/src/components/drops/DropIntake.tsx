// Where dropped files enter the interface: the hint while files hover over the window or are being
// read, the drop dialog and the dropped modpack. In browser mode the page cannot learn a file's
// path, so "choose files" and files dropped on the page are uploaded through the bridge; a folder
// cannot be uploaded, and the page says to use the folder dialogs instead.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { reportAndShow } from "../../ipc/bindings";
import { channelKind, uploadDroppedFiles } from "../../ipc/transport";
import { useDrops } from "../../stores/drops";
import { notify } from "../../stores/notify";
import i18n from "../../i18n";
import DropDialog from "./DropDialog";
import PackDropDialog from "./PackDropDialog";

const MAX_FILES = 64;

async function upload(files: File[]) {
  if (files.length === 0) return;
  if (files.length > MAX_FILES) notify.info(i18n.t("dropDialog.tooMany", { count: MAX_FILES }));
  useDrops.setState({ reading: true });
  try {
    await uploadDroppedFiles(files.slice(0, MAX_FILES));
  } catch (e) {
    useDrops.setState({ reading: false });
    reportAndShow(e, "上传拖进来的文件");
  }
}

function hasFiles(e: DragEvent) {
  return !!e.dataTransfer && Array.from(e.dataTransfer.types).includes("Files");
}

// The browser's way to add files (the page cannot see dropped paths): a title-bar button that opens
// the file picker of the intake below.
export function DropChooseButton() {
  const { t } = useTranslation();
  if (channelKind() !== "bridge") return null;
  return (
    <button type="button" className="button small" id="drop-choose"
      onClick={() => document.getElementById("drop-choose-input")?.click()}>{t("dropDialog.choose")}</button>
  );
}

export default function DropIntake() {
  const { t } = useTranslation();
  const hovering = useDrops((s) => s.hovering);
  const reading = useDrops((s) => s.reading);
  const input = useRef<HTMLInputElement>(null);
  const browser = channelKind() === "bridge";

  useEffect(() => {
    if (!browser) return;
    const over = (e: DragEvent) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      useDrops.setState({ hovering: true });
    };
    const leave = (e: DragEvent) => {
      if (e.relatedTarget === null) useDrops.setState({ hovering: false });
    };
    const drop = (e: DragEvent) => {
      if (!hasFiles(e) || !e.dataTransfer) return;
      e.preventDefault();
      useDrops.setState({ hovering: false });
      const entries = Array.from(e.dataTransfer.items).map((i) => i.webkitGetAsEntry?.() ?? null);
      if (entries.some((x) => x?.isDirectory)) notify.info(i18n.t("dropDialog.folderInBrowser"));
      const files = Array.from(e.dataTransfer.files).filter((_, i) => !entries[i]?.isDirectory);
      void upload(files);
    };
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [browser]);

  return (
    <>
      {browser && (
        <>
          <input ref={input} type="file" multiple hidden id="drop-choose-input"
            onChange={(e) => {
              const files = Array.from(e.target.files ?? []);
              e.target.value = "";
              void upload(files);
            }} />
        </>
      )}
      {(hovering || reading) && (
        <div className="drop-hint" id={reading ? "drop-reading" : "drop-hover"} role="status">
          {t(reading ? "dropDialog.reading" : "dropDialog.hover")}
        </div>
      )}
      <DropDialog />
      <PackDropDialog />
    </>
  );
}

// Notifications in the corner; an error with a detail shows it when asked.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNotify } from "../stores/notify";

function Detail({ text }: { text: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="link-button" onClick={() => setOpen(!open)}>{t(open ? "common.hideDetail" : "common.showDetail")}</button>
      {open && <pre className="toast-detail">{text}</pre>}
    </>
  );
}

export default function Toasts() {
  const { t } = useTranslation();
  const notes = useNotify((s) => s.notes);
  const dismiss = useNotify((s) => s.dismiss);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {notes.map((n) => (
        <div key={n.id} className={`toast toast-${n.kind}`}>
          <span>{n.text}</span>
          {n.detail && <Detail text={n.detail} />}
          {n.action && (
            <button type="button" onClick={() => { n.action!.run(); dismiss(n.id); }}>
              {n.action.label}
            </button>
          )}
          <button type="button" className="toast-close" aria-label={t("common.close")} onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

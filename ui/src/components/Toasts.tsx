import { useTranslation } from "react-i18next";
import { useNotify } from "../stores/notify";

export default function Toasts() {
  const { t } = useTranslation();
  const notes = useNotify((s) => s.notes);
  const dismiss = useNotify((s) => s.dismiss);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {notes.map((n) => (
        <div key={n.id} className={`toast toast-${n.kind}`}>
          <span>{n.text}</span>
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

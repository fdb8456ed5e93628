// A modal dialog: a titled panel over the page, closed by Escape (when it is the top layer) or a
// click beside it. It is drawn at the end of the page, so no header or panel it was opened from can
// put a drawer over it.
import { type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useLayer } from "./layers";

export default function Dialog({ id, title, onClose, children, wide }: {
  id: string;
  title: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
}) {
  const { t } = useTranslation();
  useLayer("dialog", true, onClose);
  return createPortal(
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={wide ? "dialog plain-dialog wide" : "dialog plain-dialog"} id={id} role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}>
        <header className="dialog-header">
          <h2 id={`${id}-title`}>{title}</h2>
          <button type="button" className="icon-button" aria-label={t("common.close")} onClick={onClose}>×</button>
        </header>
        <div className="dialog-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}

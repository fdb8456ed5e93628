// A modal dialog: a titled panel over the page, closed by Escape or a click beside it.
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

export default function Dialog({ id, title, onClose, children, wide }: {
  id: string;
  title: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
}) {
  const { t } = useTranslation();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={wide ? "dialog plain-dialog wide" : "dialog plain-dialog"} id={id} role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}>
        <header className="dialog-header">
          <h2 id={`${id}-title`}>{title}</h2>
          <button type="button" className="icon-button" aria-label={t("common.close")} onClick={onClose}>×</button>
        </header>
        <div className="dialog-body">{children}</div>
      </div>
    </div>
  );
}

// A world's notes: a free text, named places with their coordinates and a to-do list. The launcher
// tidies what is saved (trimmed, cut to its limits, empty to-dos dropped) and answers the notes as
// kept, which the dialog then shows.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type Dimension, type WorldNotes } from "../../ipc/bindings";
import { coordinate, notesChanged } from "../../stores/worldsLogic";
import { useBusyAction } from "../../components/busyAction";
import { notify } from "../../stores/notify";
import Dialog from "../../components/Dialog";

type PlaceDraft = { name: string; x: string; y: string; z: string; dimension: Dimension };
type Draft = { text: string; todos: WorldNotes["todos"]; places: PlaceDraft[] };

const DIMENSIONS: Dimension[] = ["overworld", "nether", "end"];

function draftOf(n: WorldNotes): Draft {
  return { text: n.text, todos: n.todos, places: n.places.map((p) => ({ ...p, x: String(p.x), y: String(p.y), z: String(p.z) })) };
}

// The notes to save, or null while a coordinate is not a whole number.
function notesOf(d: Draft): WorldNotes | null {
  const places: WorldNotes["places"] = [];
  for (const p of d.places) {
    const [x, y, z] = [coordinate(p.x), coordinate(p.y), coordinate(p.z)];
    if (x === null || y === null || z === null) return null;
    places.push({ name: p.name, x, y, z, dimension: p.dimension });
  }
  return { places, todos: d.todos, text: d.text };
}

export default function WorldNotesDialog({ instanceId, folder, name, onClose }: { instanceId: string; folder: string; name: string; onClose: () => void }) {
  const { t } = useTranslation();
  const [saved, setSaved] = useState<WorldNotes | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [busy, run] = useBusyAction();

  useEffect(() => {
    let live = true;
    call(commands.worldsNotesGet(instanceId, folder))
      .then((n) => {
        if (!live) return;
        setSaved(n);
        setDraft(draftOf(n));
      })
      .catch((e) => {
        if (!live) return;
        reportAndShow(e, "读取世界笔记");
        onClose();
      });
    return () => {
      live = false;
    };
  }, [instanceId, folder, onClose]);

  const notes = draft ? notesOf(draft) : null;
  const edit = (change: (d: Draft) => Draft) => setDraft((d) => (d ? change(d) : d));
  const save = () =>
    run("保存世界笔记", async () => {
      if (!notes) return;
      const kept = await call(commands.worldsNotesSet(instanceId, folder, notes));
      setSaved(kept);
      setDraft(draftOf(kept));
      notify.success(t("worldNotes.saved"));
    });

  return (
    <Dialog id="world-notes" title={t("worldNotes.title", { name })} onClose={onClose} wide>
      {!draft && <div className="page-loading" aria-busy="true" />}
      {draft && (
        <div className="form world-notes">
          <label className="field"><span>{t("worldNotes.text")}</span>
            <textarea id="world-notes-text" className="notes" value={draft.text} maxLength={5000} placeholder={t("worldNotes.textPlaceholder")}
              onChange={(e) => { const text = e.target.value; edit((d) => ({ ...d, text })); }} />
          </label>
          <section id="world-notes-todos">
            <h3>{t("worldNotes.todos")}</h3>
            <ul className="plain-list">
              {draft.todos.map((todo, i) => (
                <li key={i} className="inline-form" data-todo={i}>
                  <input type="checkbox" aria-label={t("worldNotes.done")} checked={todo.done}
                    onChange={(e) => { const done = e.target.checked; edit((d) => ({ ...d, todos: d.todos.map((x, j) => (j === i ? { ...x, done } : x)) })); }} />
                  <input value={todo.text} maxLength={200} aria-label={t("worldNotes.todoText")}
                    onChange={(e) => { const text = e.target.value; edit((d) => ({ ...d, todos: d.todos.map((x, j) => (j === i ? { ...x, text } : x)) })); }} />
                  <button type="button" className="button small" onClick={() => edit((d) => ({ ...d, todos: d.todos.filter((_, j) => j !== i) }))}>
                    {t("worldNotes.remove")}
                  </button>
                </li>
              ))}
            </ul>
            <button type="button" className="button small" id="world-notes-add-todo" disabled={draft.todos.length >= 100}
              onClick={() => edit((d) => ({ ...d, todos: [...d.todos, { text: "", done: false }] }))}>
              {t("worldNotes.addTodo")}
            </button>
          </section>
          <section id="world-notes-places">
            <h3>{t("worldNotes.places")}</h3>
            <ul className="plain-list">
              {draft.places.map((p, i) => {
                const set = (patch: Partial<PlaceDraft>) => edit((d) => ({ ...d, places: d.places.map((x, j) => (j === i ? { ...x, ...patch } : x)) }));
                return (
                  <li key={i} className="inline-form" data-place={i}>
                    <input value={p.name} maxLength={40} aria-label={t("worldNotes.placeName")} placeholder={t("worldNotes.placeName")}
                      onChange={(e) => set({ name: e.target.value })} />
                    {(["x", "y", "z"] as const).map((axis) => (
                      <input key={axis} className="coordinate" inputMode="numeric" aria-label={axis.toUpperCase()} placeholder={axis.toUpperCase()} value={p[axis]}
                        aria-invalid={coordinate(p[axis]) === null} size={7} onChange={(e) => set({ [axis]: e.target.value })} />
                    ))}
                    <select value={p.dimension} aria-label={t("worldNotes.dimension")} onChange={(e) => set({ dimension: e.target.value as Dimension })}>
                      {DIMENSIONS.map((dim) => <option key={dim} value={dim}>{t(`worldNotes.dimensions.${dim}`)}</option>)}
                    </select>
                    <button type="button" className="button small" onClick={() => edit((d) => ({ ...d, places: d.places.filter((_, j) => j !== i) }))}>
                      {t("worldNotes.remove")}
                    </button>
                  </li>
                );
              })}
            </ul>
            <button type="button" className="button small" id="world-notes-add-place" disabled={draft.places.length >= 50}
              onClick={() => edit((d) => ({ ...d, places: [...d.places, { name: "", x: "0", y: "64", z: "0", dimension: "overworld" }] }))}>
              {t("worldNotes.addPlace")}
            </button>
          </section>
          {!notes && <p className="error-text" id="world-notes-invalid">{t("worldNotes.badCoordinate")}</p>}
        </div>
      )}
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.close")}</button>
        <button type="button" className="button primary" id="world-notes-save"
          disabled={busy || !notes || !saved || !notesChanged(notes, saved)} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </footer>
    </Dialog>
  );
}

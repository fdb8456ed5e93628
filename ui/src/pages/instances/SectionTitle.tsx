// The title of one section of the instance library; a group's title also renames or dissolves
// the group.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useGame } from "../../stores/game";
import { GROUP_NAME_MAX, groupName, type Section } from "../../stores/instanceSections";

function GroupTitle({ name }: { name: string }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(name);
  const save = () => {
    setEditing(false);
    const next = groupName(draft);
    if (next && next !== name) void useGame.getState().renameGroup(name, next);
  };
  if (editing) {
    return (
      <div className="inline-form section-title">
        <input autoFocus value={draft} maxLength={GROUP_NAME_MAX} aria-label={t("instances.group.rename")} onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            if (e.key === "Escape") setEditing(false);
          }} />
        <button type="button" className="button small" onClick={save}>{t("common.save")}</button>
      </div>
    );
  }
  return (
    <div className="inline-form section-title">
      <h2>{name}</h2>
      <button type="button" className="link-button" onClick={() => { setDraft(name); setEditing(true); }}>{t("instances.group.rename")}</button>
      <button type="button" className="link-button" onClick={() => void useGame.getState().renameGroup(name, null)}>{t("instances.group.dissolve")}</button>
    </div>
  );
}

export default function SectionTitle({ section }: { section: Section }) {
  const { t } = useTranslation();
  if (section.kind === "all") return null;
  if (section.kind === "group") return <GroupTitle name={section.name} />;
  return <h2 className="section-title">{t(`instances.section.${section.kind}`)}</h2>;
}

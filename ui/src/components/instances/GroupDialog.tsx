// Moving an instance into a group: a name typed or picked from the groups that exist; an empty
// name takes it out of its group.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useGame } from "../../stores/game";
import { GROUP_NAME_MAX, groupName } from "../../stores/instanceSections";
import Dialog from "../Dialog";

function GroupForm({ instanceId }: { instanceId: string }) {
  const { t } = useTranslation();
  const instances = useGame((s) => s.instances);
  const current = instances.find((i) => i.id === instanceId)?.group ?? "";
  const groups = [...new Set(instances.map((i) => i.group).filter((g): g is string => !!g))];
  const [name, setName] = useState(current);
  const close = () => useGame.setState({ groupAsk: null });
  return (
    <Dialog id="group-dialog" title={t("instances.group.title")} onClose={close}>
      <input id="group-name" list="group-names" value={name} maxLength={GROUP_NAME_MAX} placeholder={t("instances.group.placeholder")}
        onChange={(e) => setName(e.target.value)} />
      <datalist id="group-names">{groups.map((g) => <option key={g} value={g} />)}</datalist>
      <footer className="dialog-actions">
        <button type="button" className="button" onClick={close}>{t("common.cancel")}</button>
        <button type="button" className="button primary" id="group-save" onClick={() => void useGame.getState().setGroup(instanceId, groupName(name))}>
          {t("common.save")}
        </button>
      </footer>
    </Dialog>
  );
}

export default function GroupDialog() {
  const id = useGame((s) => s.groupAsk);
  return id ? <GroupForm key={id} instanceId={id} /> : null;
}

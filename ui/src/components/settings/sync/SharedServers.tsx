// The shared library's multiplayer servers: the list, adding one and removing one.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, reportAndShow, type SharedServerEntry } from "../../../ipc/bindings";

export default function SharedServers({ onChanged }: { onChanged: () => void }) {
  const { t } = useTranslation();
  const [servers, setServers] = useState<SharedServerEntry[] | null>(null);
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  useEffect(() => {
    call(commands.syncSharedServersList()).then(setServers).catch((e) => {
      setServers([]);
      reportAndShow(e, "读取共享服务器列表");
    });
  }, []);
  const change = async (run: Promise<SharedServerEntry[]>, context: string) => {
    try {
      setServers(await run);
      onChanged();
      return true;
    } catch (e) {
      reportAndShow(e, context);
      return false;
    }
  };
  const add = async () => {
    if (!address.trim()) return;
    if (await change(call(commands.syncSharedServersAdd(name.trim() || address.trim(), address.trim())), "添加共享服务器")) {
      setName("");
      setAddress("");
    }
  };
  return (
    <div className="stack" id="sync-servers">
      {servers && servers.length === 0 && <p className="muted">{t("settings.syncPage.serverList.empty")}</p>}
      <ul className="plain-list">
        {(servers ?? []).map((s) => (
          <li key={s.address} className="inline-form">
            <span>{s.name}</span>
            <span className="muted">{s.address}</span>
            <button type="button" className="link-button" onClick={() => void change(call(commands.syncSharedServersRemove(s.address)), "删除共享服务器")}>
              {t("settings.syncPage.remove")}
            </button>
          </li>
        ))}
      </ul>
      <div className="inline-form">
        <input id="sync-server-name" placeholder={t("settings.syncPage.serverList.name")} value={name} onChange={(e) => setName(e.target.value)} />
        <input id="sync-server-address" placeholder={t("settings.syncPage.serverList.address")} value={address} onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void add()} />
        <button type="button" className="button small" id="sync-server-add" disabled={!address.trim()} onClick={() => void add()}>
          {t("settings.syncPage.serverList.add")}
        </button>
      </div>
    </div>
  );
}

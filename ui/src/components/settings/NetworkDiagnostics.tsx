// The network status and the two tests of the download settings: DNS-over-HTTPS and the
// connectivity of the official endpoints. Each test runs one at a time.
import { useEffect, useState } from "react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import { call, commands, report, reportAndShow, type DnsProbe, type EndpointProbe } from "../../ipc/bindings";
import { useTelemetry } from "../../stores/telemetry";
import { formatBytes } from "../../stores/jobs";
import i18n from "../../i18n";
import { localText, type KeyedText } from "../../i18n/localText";
import { decisionLines, endpointName } from "./networkWording";

// A failed row's cause: the launcher's own words in Chinese, else their wording.
function wordedError(t: TFunction, text: KeyedText | null | undefined, words: string): string {
  return i18n.language === "zh-CN" ? words : localText(t, text, words);
}

// A connectivity row's failure: the launcher's words in Chinese, else the cause's summary.
function probeError(t: TFunction, words: string | null, cause: string | null): string {
  if (words == null) return "";
  if (i18n.language === "zh-CN" || !cause) return words;
  return t(`tasks.diagnosis.${cause}.summary`, { defaultValue: words });
}

export default function NetworkDiagnostics() {
  const { t } = useTranslation();
  const current = useTelemetry((s) => s.current);
  const [doh, setDoh] = useState<DnsProbe[] | null>(null);
  const [probes, setProbes] = useState<EndpointProbe[] | null>(null);
  const [dohBusy, setDohBusy] = useState(false);
  const [diagBusy, setDiagBusy] = useState(false);

  useEffect(() => {
    // The first picture before any telemetry event arrives.
    call(commands.netRuntimeStatus())
      .then((t) => useTelemetry.getState().put(t))
      .catch((e) => report(e, "读取网络状态"));
  }, []);

  const runDoh = async () => {
    if (dohBusy) return;
    setDohBusy(true);
    try {
      setDoh(await call(commands.netDohTest()));
    } catch (e) {
      reportAndShow(e, "测试 DoH");
    } finally {
      setDohBusy(false);
    }
  };
  const runDiag = async () => {
    if (diagBusy) return;
    setDiagBusy(true);
    try {
      setProbes(await call(commands.netDiagnostics()));
    } catch (e) {
      reportAndShow(e, "网络连通性检测");
    } finally {
      setDiagBusy(false);
    }
  };

  return (
    <div className="stack" id="network-diagnostics">
      {current && (
        <p className="muted" id="network-status">
          {[t(`net.route.${current.routeKind}`, { defaultValue: current.routeLabel || current.routeKind }),
            `${formatBytes(current.speedBytesPerSec)}/s`,
            current.metered ? t("net.metered") : null,
            current.dohSummary ? localText(t, current.dohSummaryText, current.dohSummary) : null].filter(Boolean).join(" · ")}
        </p>
      )}
      {current && current.recentEvents.length > 0 && (
        <div id="net-decisions">
          <p className="muted">{t("net.decisions")}</p>
          <ul className="plain-list">
            {decisionLines(t, i18n.language, current.recentEvents).map((d, i) => (
              <li key={`${d.atMs}:${i}`} className="muted">
                {new Date(d.atMs).toLocaleTimeString(i18n.language)} · {d.text}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="inline-form">
        <button type="button" className="button small" id="net-diagnostics-run" disabled={diagBusy} onClick={() => void runDiag()}>
          {diagBusy ? t("net.checking") : t("net.diagnose")}
        </button>
        <button type="button" className="button small" id="net-doh-run" disabled={dohBusy} onClick={() => void runDoh()}>
          {dohBusy ? t("net.checking") : t("net.dohTest")}
        </button>
      </div>
      {probes && (
        <table className="probe-table" id="net-probes">
          <tbody>
            {probes.map((p) => (
              <tr key={p.id} data-status={p.status}>
                <td title={p.host}>{endpointName(t, p.id, p.host)}</td>
                <td>{t(`net.status.${p.status}`, { defaultValue: String(p.status) })}</td>
                <td className="muted">{p.latencyMs != null ? `${p.latencyMs} ms` : probeError(t, p.error, p.failureCause)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {doh && (
        <table className="probe-table">
          <tbody>
            {/* A resolver may answer in several rows: a row is known by its place. */}
            {doh.map((p, i) => (
              <tr key={i}>
                <td>{localText(t, p.nameText, p.name)}</td>
                <td className="muted">{p.error != null ? wordedError(t, p.errorText, p.error) : `${p.ms ?? "?"} ms · ${p.addresses.join(", ")}`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

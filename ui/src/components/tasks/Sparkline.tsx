// The live transfer speed: the last 60 samples, with the speed limit as a dashed line.
import { sparkline } from "../../stores/telemetryLogic";

export default function Sparkline({ samples, limitBytesPerSec }: { samples: number[]; limitBytesPerSec: number | null }) {
  const { path, limitY } = sparkline(samples, limitBytesPerSec);
  return (
    <svg className="sparkline" viewBox="0 0 384 56" preserveAspectRatio="none" aria-hidden="true">
      <path d={`${path} L384,50 L0,50 Z`} className="sparkline-fill" />
      <path d={path} className="sparkline-line" />
      {limitY !== null && <line x1={0} x2={384} y1={limitY} y2={limitY} className="sparkline-limit" strokeDasharray="4 4" />}
    </svg>
  );
}

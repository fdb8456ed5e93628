// A world's share card: the world's picture and details drawn on a canvas here, and saved as a PNG
// where the player chooses in the launcher's own save dialog (the page never sees the path).
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, commands, type WorldView } from "../../ipc/bindings";
import { playTime } from "../../stores/worldsLogic";
import { useBusyAction } from "../../components/busyAction";
import { notify } from "../../stores/notify";
import Dialog from "../../components/Dialog";

const WIDTH = 1200;
const HEIGHT = 630;

// The lines of the card under the world's name, in the interface's language.
function cardLines(t: (k: string, o?: Record<string, unknown>) => string, world: WorldView, instanceId: string, mods: number | null, date: string): string[] {
  const lines: string[] = [];
  const kind = [world.gameMode ? t(`worlds.mode.${world.gameMode}`) : null, world.hardcore ? t("worlds.hardcore") : null, world.version].filter(Boolean);
  if (kind.length) lines.push(kind.join(" · "));
  const facts = [world.day !== null ? t("shareCard.day", { day: world.day }) : null, (() => {
    const p = playTime(world.playSeconds);
    return p ? t("worlds.playTime", p) : null;
  })()].filter(Boolean);
  if (facts.length) lines.push(facts.join(" · "));
  lines.push(mods !== null ? t("shareCard.instanceMods", { instance: instanceId, count: mods }) : t("shareCard.instance", { instance: instanceId }));
  lines.push(t("worlds.lastPlayed", { time: date }));
  return lines;
}

function draw(canvas: HTMLCanvasElement, picture: HTMLImageElement | null, title: string, lines: string[], footer: string) {
  const g = canvas.getContext("2d");
  if (!g) return;
  const bg = g.createLinearGradient(0, 0, WIDTH, HEIGHT);
  bg.addColorStop(0, "#1d3b2a");
  bg.addColorStop(1, "#0f1a24");
  g.fillStyle = bg;
  g.fillRect(0, 0, WIDTH, HEIGHT);
  if (picture) {
    const scale = Math.max(WIDTH / picture.naturalWidth, HEIGHT / picture.naturalHeight);
    const w = picture.naturalWidth * scale;
    const h = picture.naturalHeight * scale;
    g.drawImage(picture, (WIDTH - w) / 2, (HEIGHT - h) / 2, w, h);
    const shade = g.createLinearGradient(0, HEIGHT * 0.3, 0, HEIGHT);
    shade.addColorStop(0, "rgba(0,0,0,0.1)");
    shade.addColorStop(1, "rgba(0,0,0,0.8)");
    g.fillStyle = shade;
    g.fillRect(0, 0, WIDTH, HEIGHT);
  }
  g.fillStyle = "#ffffff";
  g.textBaseline = "alphabetic";
  g.font = "bold 64px system-ui, sans-serif";
  let y = HEIGHT - 90 - lines.length * 44;
  g.fillText(title, 64, y, WIDTH - 128);
  g.font = "32px system-ui, sans-serif";
  for (const line of lines) {
    y += 44;
    g.fillText(line, 64, y, WIDTH - 128);
  }
  g.font = "24px system-ui, sans-serif";
  g.fillStyle = "rgba(255,255,255,0.7)";
  g.fillText(footer, 64, HEIGHT - 40, WIDTH - 128);
}

export default function ShareCardDialog({ instanceId, world, onClose }: { instanceId: string; world: WorldView; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [mods, setMods] = useState<number | null>(null);
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [drawn, setDrawn] = useState(false);
  const [busy, run] = useBusyAction();

  useEffect(() => {
    let live = true;
    call(commands.contentList(instanceId, "mod"))
      .then((l) => live && setMods(l.filter((m) => m.enabled).length))
      .catch(() => live && setMods(null));
    return () => {
      live = false;
    };
  }, [instanceId]);

  useEffect(() => {
    if (!world.imageUrl) return;
    const img = new Image();
    img.onload = () => setPicture(img);
    img.src = world.imageUrl;
  }, [world.imageUrl]);

  const date = new Intl.DateTimeFormat(i18n.language, { dateStyle: "medium" }).format(new Date(world.lastPlayed));
  const lines = cardLines(t, world, instanceId, mods, date);
  const key = JSON.stringify(lines) + world.name;
  useEffect(() => {
    if (!canvas.current) return;
    draw(canvas.current, picture, world.name, lines, t("shareCard.footer"));
    setDrawn(true);
  }, [key, picture]);

  // A picture that would keep the canvas from being read is left out of the saved card.
  const png = (): string => {
    const c = canvas.current!;
    try {
      return c.toDataURL("image/png");
    } catch {
      draw(c, null, world.name, lines, t("shareCard.footer"));
      return c.toDataURL("image/png");
    }
  };

  const save = () =>
    run("保存世界分享卡片", async () => {
      if (await call(commands.worldsSaveShareCard(world.name, png()))) notify.success(t("shareCard.saved"));
    });

  return (
    <Dialog id="share-card" title={t("shareCard.title", { name: world.name })} onClose={onClose} wide>
      <canvas ref={canvas} id="share-card-canvas" width={WIDTH} height={HEIGHT} data-drawn={drawn} style={{ width: "100%", height: "auto" }} />
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>{t("common.close")}</button>
        <button type="button" className="button primary" id="share-card-save" disabled={busy || !drawn} onClick={() => void save()}>{t("shareCard.save")}</button>
      </div>
    </Dialog>
  );
}

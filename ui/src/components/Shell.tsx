import { useEffect, useLayoutEffect } from "react";
import { NavLink, Outlet, useLocation } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { useApp } from "../stores/app";
import { useGame } from "../stores/game";
import SettingsDialog from "./SettingsDialog";
import CommandPalette from "./CommandPalette";
import Toasts from "./Toasts";
import TaskCenter, { TaskButton } from "./tasks/TaskCenter";
import DownloadHistory from "./tasks/DownloadHistory";
import AccountMenu from "./accounts/AccountMenu";
import LaunchPrompts from "./launch/LaunchPrompts";
import BackupAskDialog from "./worlds/BackupAskDialog";
import GroupDialog from "./instances/GroupDialog";
import ContentDialogs from "./content/ContentDialogs";
import FolderDialogs from "./folders/FolderDialogs";
import Onboarding from "./onboarding/Onboarding";
import DropIntake, { DropChooseButton } from "./drops/DropIntake";
import { reconnect } from "../ipc/transport";
import { connectionHelpKey } from "./connectionHelp";

// Applies theme, motion, effects and accent of the settings to the page.
function useAppearance() {
  const settings = useApp((s) => s.settings);
  const lowEnd = useApp((s) => s.lowEnd);
  // Before the browser paints: the settings are read before the first draw, so the first frame
  // already has the chosen theme.
  useLayoutEffect(() => {
    const root = document.documentElement;
    const a = settings?.appearance;
    const theme = a?.theme ?? "system";
    const dark = theme === "dark" || (theme === "system" && window.matchMedia("(prefers-color-scheme: dark)").matches);
    root.dataset.theme = dark ? "dark" : "light";
    root.dataset.motion = a?.reduceMotion ? "reduced" : "full";
    const effects = a?.effects ?? "auto";
    root.dataset.effects = effects === "auto" ? (lowEnd ? "lite" : "rich") : effects;
    if (a && !a.accentFollowWorld) {
      root.style.setProperty("--accent-h", String(a.accentHue));
      root.style.setProperty("--accent-c", String(a.accentChroma));
    } else {
      root.style.removeProperty("--accent-h");
      root.style.removeProperty("--accent-c");
    }
  }, [settings, lowEnd]);
}

// Every page but home (which says it in its own status) says when the launcher has gone away,
// was started again at a new address, or when another program answers in its place.
function StoppedBanner() {
  const { t } = useTranslation();
  const stream = useApp((s) => s.connection.stream);
  const home = useLocation().pathname === "/";
  const help = connectionHelpKey(stream);
  if (!help || home) return null;
  return (
    <div className="stopped-banner" id="stopped-banner" role="alert" data-state={stream}>
      <strong>{t(`home.connection.${stream}`)}</strong>
      <span>{t(help)}</span>
      <button type="button" className="button small" onClick={() => reconnect()}>{t("home.reconnect")}</button>
    </div>
  );
}

export default function Shell() {
  const { t } = useTranslation();
  const openSettings = useApp((s) => s.openSettings);
  const paletteOpen = useApp((s) => s.paletteOpen);
  const setPaletteOpen = useApp((s) => s.setPaletteOpen);
  useAppearance();

  // Drawers belong to the page they were opened on: a page change closes them.
  const location = useLocation();
  useEffect(() => {
    const game = useGame.getState();
    if (game.tasksOpen) game.setTasksOpen(false);
    if (game.historyOpen) game.setHistoryOpen(false);
  }, [location.pathname]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // Keys typed right after Ctrl+K, before the palette's field has the focus, go into it.
      const state = useApp.getState();
      if (state.paletteOpen && !(e.ctrlKey || e.metaKey || e.altKey) && e.key.length === 1) {
        const input = document.getElementById("palette-input");
        if (document.activeElement !== input || input === null) {
          e.preventDefault();
          useApp.setState({ paletteQuery: state.paletteQuery + e.key });
          input?.focus();
        }
        return;
      }
      if (!(e.ctrlKey || e.metaKey)) return;
      if (e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPaletteOpen(!useApp.getState().paletteOpen);
      } else if (e.key === ",") {
        e.preventDefault();
        openSettings();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [openSettings, setPaletteOpen]);

  return (
    <div className="shell">
      <header className="titlebar">
        <div className="brand">
          <span className="brand-mark" aria-hidden="true" />
          <span className="brand-name">{t("app.name")}</span>
        </div>
        <nav className="nav">
          <NavLink to="/" end>{t("nav.home")}</NavLink>
          <NavLink to="/instances">{t("nav.instances")}</NavLink>
          <NavLink to="/discover">{t("nav.discover")}</NavLink>
        </nav>
        <div className="titlebar-actions">
          <DropChooseButton />
          <TaskButton />
          <AccountMenu />
          <button type="button" className="palette-trigger" id="open-palette" onClick={() => setPaletteOpen(!paletteOpen)}>
            <span>{t("nav.palette")}</span>
            <kbd>{t("nav.paletteHint")}</kbd>
          </button>
          <button type="button" className="icon-button" id="open-settings" aria-label={t("nav.settings")} title={t("nav.settings")} onClick={() => openSettings()}>
            ⚙
          </button>
        </div>
      </header>
      <StoppedBanner />
      <main className="content">
        <Outlet />
      </main>
      <TaskCenter />
      <DownloadHistory />
      <LaunchPrompts />
      <BackupAskDialog />
      <GroupDialog />
      <ContentDialogs />
      <Onboarding />
      <FolderDialogs />
      <DropIntake />
      <SettingsDialog />
      <CommandPalette />
      <Toasts />
    </div>
  );
}

// The account store: the accounts, their health and skins, and the Microsoft sign-in. A start
// that failed for want of an account is kept and run again after a successful sign-in.
import { create } from "zustand";
import i18n from "../i18n";
import { notify } from "./notify";
import { call, commands, events, report, reportAndShow, type AccountsState, type AccountSecurity, type SkinModel } from "../ipc/bindings";
import { moveStep, type Step } from "./onboardingLogic";

type Health = AccountsState["health"][string];
type Account = AccountsState["accounts"][number];

interface AccountsStore {
  loaded: boolean;
  selected: string | null;
  accounts: Account[];
  microsoftAvailable: boolean;
  // Where the sign-in's client id comes from, and whether ORVI_MSA_CLIENT_ID held no id.
  clientIdSource: AccountsState["clientIdSource"];
  clientIdEnvironmentInvalid: boolean;
  onboarding: boolean;
  security: AccountSecurity | null;
  health: Record<string, Health>;
  skins: Record<string, string>;
  // Cape pictures by cape id; an empty text while loading.
  capes: Record<string, string>;
  // The account whose skin panel is open.
  skinFor: string | null;
  skinBusy: boolean;
  menuOpen: boolean;
  addOpen: boolean;
  loginReason: string | null;
  loginPending: boolean;
  loginCancelling: boolean;
  authStage: string | null;
  authExpiresAt: number | null;
  pendingLaunchRetry: (() => Promise<boolean>) | null;
  // The first-run guide, shown while `onboarding` is true.
  onboardingStep: Step;
  onboardingReached: Step;
  onboardingFindBlocked: boolean;

  refresh(): Promise<void>;
  apply(state: AccountsState): void;
  openAdd(reason?: string | null, retry?: (() => Promise<boolean>) | null): void;
  closeAdd(): void;
  setMenuOpen(open: boolean): void;
  signIn(): Promise<void>;
  cancelSignIn(): Promise<void>;
  select(id: string): Promise<void>;
  remove(id: string): Promise<void>;
  loadSkin(accountId: string, hash: string): Promise<void>;
  loadCape(capeId: string, hash: string): Promise<void>;
  reopenBrowser(): Promise<void>;
  copySignInLink(): Promise<void>;
  refreshProfile(accountId: string): Promise<void>;
  uploadSkin(accountId: string, model: SkinModel | null): Promise<void>;
  resetSkin(accountId: string): Promise<void>;
  setCape(accountId: string, capeId: string | null): Promise<void>;
  setOnboardingStep(step: Step): void;
  setFindBlocked(blocked: boolean): void;
  finishOnboarding(): Promise<void>;
  restartOnboarding(): Promise<void>;
}

let signInRun = 0;
let guideFinished = false;

export const useAccounts = create<AccountsStore>((set, get) => ({
  loaded: false,
  selected: null,
  accounts: [],
  microsoftAvailable: false,
  clientIdSource: "none",
  clientIdEnvironmentInvalid: false,
  onboarding: false,
  security: null,
  health: {},
  skins: {},
  capes: {},
  skinFor: null,
  skinBusy: false,
  menuOpen: false,
  addOpen: false,
  loginReason: null,
  loginPending: false,
  loginCancelling: false,
  authStage: null,
  authExpiresAt: null,
  pendingLaunchRetry: null,
  onboardingStep: "language",
  onboardingReached: "language",
  onboardingFindBlocked: false,

  async refresh() {
    try {
      get().apply(await call(commands.accountsList()));
    } catch (e) {
      set({ loaded: true });
      reportAndShow(e, "读取账户");
    }
  },

  apply(state) {
    const present = new Set(state.accounts.map((a) => a.id));
    const health: Record<string, Health> = {};
    for (const [id, h] of Object.entries({ ...get().health, ...state.health })) if (present.has(id)) health[id] = h;
    set({
      loaded: true,
      selected: state.selected ?? null,
      accounts: state.accounts,
      microsoftAvailable: state.microsoftAvailable,
      clientIdSource: state.clientIdSource,
      clientIdEnvironmentInvalid: state.clientIdEnvironmentInvalid,
      // A guide finished here stays closed even when the launcher failed to note it.
      onboarding: state.onboarding && !guideFinished,
      security: state.security,
      health,
    });
    for (const a of state.accounts) {
      if (a.skin) void get().loadSkin(a.id, a.skin.hash);
      for (const c of a.capes) void get().loadCape(c.id, c.hash);
    }
  },

  openAdd(reason = null, retry = null) {
    set({ addOpen: true, menuOpen: false, loginReason: reason, pendingLaunchRetry: retry });
  },
  closeAdd() {
    set({ addOpen: false, loginReason: null, pendingLaunchRetry: null });
  },
  setMenuOpen(open) {
    set({ menuOpen: open });
  },

  async signIn() {
    const s = get();
    if (!s.microsoftAvailable || s.loginPending) return;
    const run = ++signInRun;
    set({ loginPending: true, loginCancelling: false, authStage: "waitingBrowser", authExpiresAt: null });
    try {
      const state = await call(commands.accountsMicrosoftLogin());
      get().apply(state);
      const retry = get().pendingLaunchRetry;
      const cancelled = get().loginCancelling || run !== signInRun;
      set({ addOpen: false, loginReason: null, pendingLaunchRetry: null });
      if (!cancelled && retry) void retry();
    } catch (e) {
      if (!get().loginCancelling) reportAndShow(e, "Microsoft 登录");
    } finally {
      await cancelling;
      set({ loginPending: false, loginCancelling: false, authStage: null, authExpiresAt: null });
    }
  },

  async cancelSignIn() {
    if (!get().loginPending || get().loginCancelling) return;
    set({ loginCancelling: true });
    cancelling = call(commands.accountsMicrosoftCancel())
      .then(() => undefined)
      .catch((e) => report(e, "取消 Microsoft 登录"));
    await cancelling;
  },

  async select(id) {
    try {
      await call(commands.accountsSelect(id));
      set({ menuOpen: false });
      await get().refresh();
    } catch (e) {
      reportAndShow(e, "切换账户");
    }
  },

  async remove(id) {
    try {
      get().apply(await call(commands.accountsRemove(id)));
    } catch (e) {
      reportAndShow(e, "移除账户");
    }
  },

  async loadSkin(accountId, hash) {
    await loadPicture("skins", hash, () => call(commands.accountsSkin(accountId)), "读取皮肤图片");
  },

  async loadCape(capeId, hash) {
    await loadPicture("capes", capeId, () => call(commands.accountsCapeTexture(hash)), "读取披风图片");
  },

  async reopenBrowser() {
    try {
      await call(commands.accountsMicrosoftReopenBrowser());
    } catch (e) {
      reportAndShow(e, "重新打开登录页面");
    }
  },
  async copySignInLink() {
    try {
      await call(commands.accountsMicrosoftCopyUrl());
      notify.success(i18n.t("account.microsoft.linkCopied"));
    } catch (e) {
      reportAndShow(e, "复制登录链接");
    }
  },

  refreshProfile: (id) => profileChange(() => call(commands.accountsSkinRefresh(id)), "刷新官方皮肤档案"),
  uploadSkin: (id, model) => profileChange(() => call(commands.accountsSkinUpload(id, model)), "上传皮肤"),
  resetSkin: (id) => profileChange(() => call(commands.accountsSkinReset(id)), "重置默认皮肤"),
  setCape: (id, capeId) => profileChange(() => call(commands.accountsCapeSet(id, capeId)), "切换官方披风"),

  setOnboardingStep(step) {
    const s = get();
    const next = moveStep(s.onboardingStep, step, s.onboardingReached, s.onboardingFindBlocked);
    set({ onboardingStep: next.step, onboardingReached: next.reached });
  },
  setFindBlocked(blocked) {
    set({ onboardingFindBlocked: blocked });
  },
  // The guide closes even when the launcher could not note that it was walked through.
  async finishOnboarding() {
    try {
      await call(commands.accountsFinishOnboarding());
    } catch (e) {
      report(e, "记下首次运行引导走完了");
    }
    guideFinished = true;
    set({ onboarding: false });
  },
  async restartOnboarding() {
    try {
      await call(commands.accountsRestartOnboarding());
      guideFinished = false;
      set({ onboarding: true, onboardingStep: "language", onboardingReached: "language", onboardingFindBlocked: false });
    } catch (e) {
      reportAndShow(e, "重新进行初始设置");
    }
  },
}));

// A skin or cape picture, fetched once per key: an empty text while it loads (and when the
// launcher has none), reported under `context` when the fetch fails.
async function loadPicture(field: "skins" | "capes", key: string, fetch: () => Promise<string | null>, context: string) {
  if (key in useAccounts.getState()[field]) return;
  const mark = (url: string) => useAccounts.setState({ [field]: { ...useAccounts.getState()[field], [key]: url } });
  mark("");
  try {
    mark((await fetch()) ?? "");
  } catch (e) {
    report(e, context);
  }
}

// The profile's skin and cape change one at a time; a null answer (the file dialog closed)
// changes nothing.
async function profileChange(run: () => Promise<AccountsState | null>, context: string): Promise<void> {
  const store = useAccounts.getState();
  if (store.skinBusy) return;
  useAccounts.setState({ skinBusy: true });
  try {
    const state = await run();
    if (state) useAccounts.getState().apply(state);
  } catch (e) {
    reportAndShow(e, context);
  } finally {
    useAccounts.setState({ skinBusy: false });
  }
}

let cancelling: Promise<void> = Promise.resolve();

export async function subscribeAccounts(): Promise<() => void> {
  const offs = [
    await events.authProgressUpdated.listen((p) =>
      useAccounts.setState({ authStage: p.stage, authExpiresAt: p.expiresInSecs == null ? null : Date.now() + p.expiresInSecs * 1000 }),
    ),
    await events.accountHealthUpdated.listen((p) =>
      useAccounts.setState((s) => ({
        health: { ...s.health, [p.accountId]: { status: p.status, verifiedAtMs: p.verifiedAtMs ?? null, errorCode: p.errorCode ?? null } as Health },
      })),
    ),
  ];
  await useAccounts.getState().refresh();
  const timer = window.setTimeout(() => {
    const s = useAccounts.getState();
    if (!s.microsoftAvailable || !s.selected || s.onboarding) return;
    const id = s.selected;
    call(commands.accountsPrewarm(id))
      .then((h) => {
        if (h) useAccounts.setState((st) => ({ health: { ...st.health, [id]: h as Health } }));
      })
      .catch(() => undefined);
  }, 1500);
  return () => {
    window.clearTimeout(timer);
    offs.forEach((off) => off());
  };
}

// The face of a skin: the 8×8 head of the 64-pixel-wide texture, drawn larger.
export function skinFaceStyle(dataUrl: string, size: number): React.CSSProperties {
  return {
    width: size,
    height: size,
    backgroundImage: `url("${dataUrl}")`,
    backgroundSize: `${size * 8}px auto`,
    backgroundPosition: `-${size}px -${size}px`,
    imageRendering: "pixelated",
  };
}

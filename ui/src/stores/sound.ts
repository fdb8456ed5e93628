// The short sound effects, played only while the sound preference is on.
import { PREF, readPref } from "../prefs";

type Tone = [freq: number, start: number, duration: number, gain: number, wave: OscillatorType];
const EFFECTS: Record<"launch" | "complete" | "rollback" | "toggle", Tone[]> = {
  launch: [[523.25, 0, 0.24, 0.038, "sine"], [783.99, 0.055, 0.28, 0.032, "sine"], [1046.5, 0.09, 0.24, 0.016, "triangle"]],
  complete: [[659.25, 0, 0.18, 0.032, "sine"], [987.77, 0.06, 0.24, 0.028, "sine"]],
  rollback: [[783.99, 0, 0.15, 0.03, "sine"], [587.33, 0.06, 0.16, 0.03, "sine"], [880, 0.13, 0.26, 0.032, "sine"]],
  toggle: [[783.99, 0, 0.16, 0.028, "sine"]],
};

let ctx: AudioContext | null = null;

export function playSound(effect: keyof typeof EFFECTS, force = false): void {
  if (!force && readPref(PREF.soundEffects) !== "1") return;
  try {
    ctx ??= new AudioContext();
    const now = ctx.currentTime;
    for (const [freq, start, duration, gain, wave] of EFFECTS[effect]) {
      const osc = ctx.createOscillator();
      const amp = ctx.createGain();
      osc.type = wave;
      osc.frequency.value = freq;
      // Each tone rises from silence in 18 ms and falls away exponentially by its end.
      amp.gain.setValueAtTime(0.0001, now + start);
      amp.gain.linearRampToValueAtTime(gain, now + start + 0.018);
      amp.gain.exponentialRampToValueAtTime(0.0001, now + start + duration);
      osc.connect(amp).connect(ctx.destination);
      osc.start(now + start);
      osc.stop(now + start + duration + 0.02);
    }
  } catch {
    /* no audio on this device */
  }
}

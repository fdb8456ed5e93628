// The computer's memory: the bar of the settings and the check before a launch.
import { invokeByName } from "./invoke";

export interface MemoryStatus {
  totalMb: number;
  availableMb: number;
  autoMaxMb: number;
}
export interface MemoryCheck {
  auto: boolean;
  mods: number;
  wantedMb: number;
  fromPack: boolean;
  spareMb: number;
  totalMb: number;
  availableMb: number;
  enough: boolean;
  fallbackMb: number;
}
export interface ProgramMemory {
  name: string;
  memoryMb: number;
  processes: number;
}
export interface MemoryCleanResult {
  beforeMb?: number | null;
  afterMb?: number | null;
  [key: string]: unknown;
}

export const memory = {
  status: () => invokeByName<MemoryStatus | null>("memory_status"),
  check: (instanceId: string) => invokeByName<MemoryCheck | null>("memory_check", { instanceId }),
  programs: () => invokeByName<ProgramMemory[]>("memory_programs"),
  clean: () => invokeByName<MemoryCleanResult>("memory_clean"),
};

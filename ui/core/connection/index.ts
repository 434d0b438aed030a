// The connection orchestrator.
export * from "./types";
export * from "./gate";
export * from "./engineRest";
export * from "./flows";
export * from "./orchestrator";
export * from "./repair";

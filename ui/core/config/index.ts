// The engine configuration builder.
export * from "./buildEngineConfig";
export * from "./clashApi";
export * from "./constants";
export * from "./directList";
export * from "./inbounds";
export * from "./migrate";
export * from "./platform";
export * from "./routingMode";
export * from "./selector";

// Latency and reachability checks.
export * from "./results";
export * from "./lineTests";
export * from "./publicAddress";

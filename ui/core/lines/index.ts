// The line and subscription model.
export * from "./boardLine";
export * from "./names";
export * from "./outbounds";
export * from "./shareUris";
export * from "./resolveLine";
export * from "./endpoint";
export * from "./ipv6";
export * from "./leadingSymbol";
export * from "./regions";
export * from "./lineMeta";

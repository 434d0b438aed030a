import { DEFAULT_BUILD_SETTINGS, readBuildSettings } from "./buildSettings";

describe("build settings", () => {
  it("take the build's values, trimmed", () => {
    expect(
      readBuildSettings({
        VITE_PUBLIC_RESOLVER_TLS_NAME: " doh.test ",
        VITE_CONNECTIVITY_CHECK_HOST: "check.test",
        VITE_PUBLIC_IP_JSON_HOST_V6: " json6.test",
      }),
    ).toEqual({
      ...DEFAULT_BUILD_SETTINGS,
      publicResolverTlsName: "doh.test",
      connectivityCheckHost: "check.test",
      publicIpJsonHostV6: "json6.test",
    });
  });

  it.each([{}, { VITE_PUBLIC_RESOLVER_TLS_NAME: "  ", VITE_CONNECTIVITY_CHECK_HOST: 5 }])(
    "fall back to the defaults for %j",
    (env) => {
      expect(readBuildSettings(env)).toEqual(DEFAULT_BUILD_SETTINGS);
    },
  );
});

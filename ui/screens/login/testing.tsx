// Test frame of the screens: a fresh query cache, a memory router with a stand-in for every
// other route (it shows the path and the navigation state), and the global notice view.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useLocation, type InitialEntry } from "react-router";
import { ToastView } from "../../app/ToastView";
import { createAppQueryClient } from "../../services/queryClient";

function Elsewhere() {
  const location = useLocation();
  return (
    <div data-testid="elsewhere" data-path={location.pathname}>
      {JSON.stringify(location.state ?? null)}
    </div>
  );
}

export function renderTree(
  routes: Record<string, ReactNode>,
  initial: InitialEntry,
  client: QueryClient = createAppQueryClient(),
) {
  return {
    client,
    element: (
      <QueryClientProvider client={client}>
        <MemoryRouter initialEntries={[initial]}>
          <Routes>
            {Object.entries(routes).map(([path, element]) => (
              <Route key={path} path={path} element={element} />
            ))}
            <Route path="*" element={<Elsewhere />} />
          </Routes>
        </MemoryRouter>
        <ToastView />
      </QueryClientProvider>
    ),
  };
}

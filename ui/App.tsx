// Placeholder page until the app shell lands: shows the product and whether the
// page runs inside the host.
import { isInsideHost } from "./host/bridge";

export function App() {
  return (
    <main className="placeholder">
      <h1>ORVYN加速</h1>
      <p>{isInsideHost() ? "已连接到客户端" : "未在客户端内运行"}</p>
    </main>
  );
}

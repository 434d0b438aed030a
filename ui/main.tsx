import { createRoot } from "react-dom/client";
import { App } from "./App";
import { reportPageReady } from "./host/pageReady";
import "./global.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(<App />);
  reportPageReady();
}

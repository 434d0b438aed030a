// Matchers for DOM assertions in component tests (those files select jsdom themselves).
import "@testing-library/jest-dom/vitest";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { toast } from "sonner";
import {
  invoke,
  localFileBase,
  notify,
  onDragDrop,
  onNotificationActivated,
  onPause,
  onWindowState,
  openDialog,
  openPath,
  openUrl,
  pickFolder,
  revealPath,
  quit,
  setStatus,
  windowState,
  withdrawNotification,
} from "@/lib/bridge";
import { App } from "@/shell/App";
import { createPage } from "@/shell/page";
import "@/theme/globals.css";

const page = createPage({
  invoke,
  desktop: {
    openDialog,
    pickFolder,
    openPath,
    revealPath,
    openUrl,
    localFileBase,
    onDragDrop,
    windowState,
    onWindowState,
    notify,
    withdrawNotification,
    onNotificationActivated,
    setStatus,
    onPause,
    quit,
  },
  toast: {
    success: (title, description) => toast.success(title, { description }),
    warning: (title, description) => toast.warning(title, { description }),
    error: (title, description) => toast.error(title, { description }),
  },
  confirm: (question) => window.confirm(question),
});

const root = document.getElementById("app");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App page={page} />
    </StrictMode>,
  );
}

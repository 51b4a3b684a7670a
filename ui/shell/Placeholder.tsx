import type { LucideIcon } from "lucide-react";

/** A view whose content is not part of this build yet. */
export function Placeholder({ icon: Icon, title, text }: { icon: LucideIcon; title: string; text: string }) {
  return (
    <div className="p-6">
      <div className="flex min-h-52 flex-col items-center justify-center gap-3 rounded-xl border border-dashed bg-card/60 p-8 text-center">
        <Icon className="size-8 text-muted-foreground/70" />
        <div className="text-sm font-semibold">{title}</div>
        <p className="max-w-sm text-sm text-muted-foreground">{text}</p>
      </div>
    </div>
  );
}

import { Avatar as AvatarPrimitive } from "radix-ui";
import type * as React from "react";
import { cn } from "@/lib/utils";

// Avatars stand beside the name they picture: decorative, they add nothing to
// the name of what holds them.
export function Avatar({ className, ...props }: React.ComponentProps<typeof AvatarPrimitive.Root>) {
  return (
    <AvatarPrimitive.Root
      aria-hidden
      data-slot="avatar"
      className={cn("relative flex size-9 shrink-0 overflow-hidden rounded-md", className)}
      {...props}
    />
  );
}

export function AvatarImage({ className, ...props }: React.ComponentProps<typeof AvatarPrimitive.Image>) {
  return (
    <AvatarPrimitive.Image data-slot="avatar-image" className={cn("aspect-square size-full object-cover", className)} {...props} />
  );
}

/**
 * The letter is drawn, not written: as text it would count among the
 * visible words of the control that holds it, which its name must contain.
 */
export function AvatarFallback({
  className,
  letter,
  ...props
}: Omit<React.ComponentProps<typeof AvatarPrimitive.Fallback>, "children"> & { letter: string }) {
  return (
    <AvatarPrimitive.Fallback
      data-slot="avatar-fallback"
      data-letter={letter}
      className={cn(
        "flex size-full items-center justify-center bg-blue-50 font-semibold text-blue-600 before:content-[attr(data-letter)]",
        className,
      )}
      {...props}
    />
  );
}

import { Avatar, AvatarFallback, AvatarImage } from "@/components/ui/avatar";
import type { Site } from "@/lib/types";
import { cn } from "@/lib/utils";
import { accountLetter, siteLetter } from "./account";

const SIZES = {
  28: "size-7 text-xs rounded-md",
  36: "size-9 text-sm rounded-lg",
  40: "size-10 text-base rounded-lg",
} as const;

export function SiteAvatar({ site, size }: { site: Site | null; size: keyof typeof SIZES }) {
  return (
    <Avatar className={cn(SIZES[size], "border border-blue-200/70")}>
      {site?.site_icon_url ? <AvatarImage src={site.site_icon_url} alt="" /> : null}
      <AvatarFallback className="rounded-[inherit]" letter={siteLetter(site)} />
    </Avatar>
  );
}

export function AccountAvatar({ site }: { site: Site | null }) {
  return (
    <Avatar className={cn(SIZES[36], "rounded-full")}>
      <AvatarFallback className="rounded-full" letter={accountLetter(site)} />
    </Avatar>
  );
}

// A site reached over plain HTTP gets the application password in clear text
// with every request. Such sites are allowed (intranets exist) but the user
// is told; a loopback address never leaves the computer and is not flagged.

function isLoopbackHost(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, "").toLowerCase();
  if (bare === "localhost" || bare.endsWith(".localhost") || bare === "::1") return true;
  const parts = bare.split(".");
  return parts.length === 4 && parts[0] === "127" && parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255);
}

/** The address starts with http:// and does not name this computer. */
export function sendsPasswordInClear(url: string): boolean {
  const trimmed = url.trim();
  if (!/^http:\/\//i.test(trimmed)) return false;
  let host: string;
  try {
    host = new URL(trimmed).hostname;
  } catch {
    // Not a URL yet (still being typed): judge by the scheme alone.
    return true;
  }
  return !isLoopbackHost(host);
}

export const PLAIN_HTTP_WARNING =
  "This address uses plain HTTP: your application password will be sent unencrypted with every request. Use https:// unless the site is on a network you trust.";

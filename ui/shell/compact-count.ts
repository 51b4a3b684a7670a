const UNITS: ReadonlyArray<readonly [number, string]> = [
  [1_000_000_000, "b"],
  [1_000_000, "m"],
  [1000, "k"],
];

/** Short badge text for a count: 999, 1k, 1.5k, 12k, 2m. */
export function compactCount(count: number): string {
  for (const [size, letter] of UNITS) {
    if (count < size) continue;
    const quotient = count / size;
    const shown = quotient >= 10 ? String(Math.round(quotient)) : quotient.toFixed(1).replace(/\.0$/, "");
    return `${shown}${letter}`;
  }
  return String(count);
}

// Whether the grid is being scrolled. Cards read it to hold back their images
// until the grid comes to rest, so a fast scroll neither mounts nor fetches
// images for rows that only fly past.
let scrolling = false;
const listeners = new Set<() => void>();

export function setGridScrolling(value: boolean): void {
  if (value === scrolling) return;
  scrolling = value;
  for (const listener of listeners) listener();
}

export const isGridScrolling = (): boolean => scrolling;

export function subscribeGridScrolling(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

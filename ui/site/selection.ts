export interface Selection {
  selectedIds: string[];
  focusedId: string;
  anchorId: string;
}

export const emptySelection: Selection = { selectedIds: [], focusedId: "", anchorId: "" };

export function selectOne(id: string): Selection {
  if (!id) return emptySelection;
  return { selectedIds: [id], focusedId: id, anchorId: id };
}

/** Keeps the ids present in the list, in the given order, without repeats. */
export function selectMany(ids: readonly string[], existingIds: ReadonlySet<string>, focus?: string): Selection {
  const kept = [...new Set(ids)].filter((id) => existingIds.has(id));
  const wanted = focus ?? ids[0] ?? "";
  const focusedId = kept.includes(wanted) ? wanted : (kept[0] ?? "");
  if (!focusedId) return emptySelection;
  return { selectedIds: kept, focusedId, anchorId: focusedId };
}

export function toggle(selection: Selection, id: string): Selection {
  const wasSelected = selection.selectedIds.includes(id);
  const selectedIds = wasSelected
    ? selection.selectedIds.filter((candidate) => candidate !== id)
    : [...selection.selectedIds, id];
  const last = selectedIds[selectedIds.length - 1];
  if (last === undefined) return emptySelection;
  const focusedId = !wasSelected ? id : selectedIds.includes(selection.focusedId) ? selection.focusedId : last;
  return { selectedIds, focusedId, anchorId: focusedId };
}

/** Shift-click: from the anchor to `id` in visible order. */
export function selectRange(selection: Selection, id: string, position: number, visibleIds: readonly string[]): Selection {
  const anchor = visibleIds.includes(selection.anchorId)
    ? selection.anchorId
    : visibleIds.includes(selection.focusedId)
      ? selection.focusedId
      : id;
  const anchorPosition = visibleIds.indexOf(anchor);
  if (anchorPosition < 0) return selectOne(id);
  const low = Math.min(anchorPosition, position);
  const high = Math.max(anchorPosition, position);
  return { selectedIds: visibleIds.slice(low, high + 1), focusedId: id, anchorId: anchor };
}

/** After the media list is replaced: keep what still exists, in order. */
export function reconcileWithList(selection: Selection, existingIds: Pick<ReadonlySet<string>, "has">): Selection {
  if (selection.selectedIds.length === 0) return emptySelection;
  const kept = selection.selectedIds.filter((id) => existingIds.has(id));
  const first = kept[0];
  if (first === undefined) return emptySelection;
  const focusedId = existingIds.has(selection.focusedId) ? selection.focusedId : first;
  const anchorId = existingIds.has(selection.anchorId) ? selection.anchorId : focusedId;
  // Unchanged selections keep their identity so nothing re-renders for them.
  if (kept.length === selection.selectedIds.length && focusedId === selection.focusedId && anchorId === selection.anchorId) {
    return selection;
  }
  return { selectedIds: kept, focusedId, anchorId };
}

/** After actions that may hide items: keep the selected ids that are still visible. */
export function reconcileWithVisible(selection: Selection, visibleIds: ReadonlySet<string>): Selection {
  const kept = selection.selectedIds.filter((id) => visibleIds.has(id));
  if (kept.length === 0) return emptySelection;
  return selectMany(kept, visibleIds, visibleIds.has(selection.focusedId) ? selection.focusedId : kept[0]);
}

export interface Modifiers {
  shift: boolean;
  /** Ctrl, or Cmd on a Mac. */
  toggle: boolean;
}

/** A click, Enter or Space on a card, with the modifiers of that gesture. */
export function cardGesture(
  selection: Selection,
  id: string,
  position: number,
  visibleIds: readonly string[],
  modifiers: Modifiers,
): Selection {
  if (modifiers.shift) return selectRange(selection, id, position, visibleIds);
  if (modifiers.toggle || selection.selectedIds.includes(id)) return toggle(selection, id);
  return selectOne(id);
}

/** The one item the details refer to, when exactly one is selected. */
export function singleSelectedId(selection: Selection): string {
  return selection.selectedIds.length === 1 ? selection.focusedId : "";
}

export interface Selection {
  selectedIds: string[];
  focusedId: string;
  anchorId: string;
}

export const emptySelection: Selection = { selectedIds: [], focusedId: "", anchorId: "" };

/** After the media list is replaced: keep what still exists, in order. */
export function reconcileWithList(selection: Selection, existingIds: ReadonlySet<string>): Selection {
  const kept = selection.selectedIds.filter((id) => existingIds.has(id));
  const first = kept[0];
  if (first === undefined) return emptySelection;
  const focusedId = existingIds.has(selection.focusedId) ? selection.focusedId : first;
  const anchorId = existingIds.has(selection.anchorId) ? selection.anchorId : focusedId;
  return { selectedIds: kept, focusedId, anchorId };
}

/** Columns and text sizes of the grid by zoom level (0 to 4). */
const LEVELS = [
  { columns: 6, name: ["12px", "16px"], status: ["12px", "16px"] },
  { columns: 5, name: ["12px", "16px"], status: ["12px", "16px"] },
  { columns: 4, name: ["14px", "20px"], status: ["12px", "16px"] },
  { columns: 3, name: ["16px", "24px"], status: ["14px", "20px"] },
  { columns: 2, name: ["16px", "24px"], status: ["14px", "20px"] },
] as const;

const levelOf = (zoom: number) => LEVELS[Math.min(4, Math.max(0, Math.round(zoom)))] ?? LEVELS[2];

export const columnsOf = (zoom: number) => levelOf(zoom).columns;

/** Height of a card's text area: the two lines, their 2 px gap and 8 px padding above and below, at least 56 px. */
export function textAreaHeightOf(zoom: number): number {
  const level = levelOf(zoom);
  return Math.max(56, parseFloat(level.name[1]) + parseFloat(level.status[1]) + 2 + 16);
}

/** CSS variables the cards read, so a zoom change restyles without re-rendering them. */
export function zoomStyle(zoom: number): Record<string, string> {
  const level = levelOf(zoom);
  return {
    "--media-name-size": level.name[0],
    "--media-name-line": level.name[1],
    "--media-status-size": level.status[0],
    "--media-status-line": level.status[1],
  };
}

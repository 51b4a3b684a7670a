export const line = "32 bytes";

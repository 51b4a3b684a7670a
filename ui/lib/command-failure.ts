/** A command's failure as the backend answered it: its message text and, for failures the page must recognise, a stable marker. */
export class CommandFailure extends Error {
  constructor(message: string, readonly kind: string | null = null) {
    super(message);
    this.name = "CommandFailure";
  }
}

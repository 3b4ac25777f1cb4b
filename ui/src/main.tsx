// Entry of the script bundle.

import './styles.css';
import { mount } from './mount';

mount(document);
